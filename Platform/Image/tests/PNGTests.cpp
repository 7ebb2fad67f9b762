// PNG files against ffmpeg: a file ffmpeg writes from known bytes reads back as those
// bytes, and a file written here decodes in ffmpeg to the same bytes; damaged files fail.
#include <Platform/Image/PNG.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::image {
namespace {

std::vector<std::uint8_t> pngPattern(int w, int h)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < w * h; ++i)
        bytes.insert(bytes.end(), {std::uint8_t(i * 7), std::uint8_t(255 - i * 3), std::uint8_t(i * 11 + 5),
                                   std::uint8_t(i % 2 ? 255 : 128)});
    return bytes;
}

std::vector<std::uint8_t> pngFileBytes(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PNGFiles, ReadWhatFfmpegWritesAndWriteWhatFfmpegReads)
{
    constexpr int W = 7, H = 5;  // odd sizes
    const auto pattern = pngPattern(W, H);
    const auto dir = std::filesystem::temp_directory_path();
    std::ofstream(dir / "in.rgba", std::ios::binary).write(reinterpret_cast<const char *>(pattern.data()), std::streamsize(pattern.size()));
    const std::string encode = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgba -s 7x5 -i '" + (dir / "in.rgba").string() +
                               "' -frames:v 1 '" + (dir / "ffmpeg.png").string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    const auto decoded = decodePNG(pngFileBytes(dir / "ffmpeg.png"));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->width(), W);
    ASSERT_EQ(decoded->height(), H);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        ASSERT_NEAR(decoded->rgba()[i] * 255.0f, float(pattern[i]), 1e-3f) << i;
    // fromData takes PNG too.
    EXPECT_TRUE(Image::fromData(pngFileBytes(dir / "ffmpeg.png")).has_value());

    const auto written = encodePNG(*decoded);
    ASSERT_TRUE(written.has_value());
    std::ofstream(dir / "ours.png", std::ios::binary).write(reinterpret_cast<const char *>(written->data()), std::streamsize(written->size()));
    const std::string decode = "ffmpeg -loglevel error -y -i '" + (dir / "ours.png").string() +
                               "' -f rawvideo -pix_fmt rgba '" + (dir / "out.rgba").string() + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    EXPECT_EQ(pngFileBytes(dir / "out.rgba"), pattern);

    // A truncated or damaged file is refused.
    auto cut = *written;
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(decodePNG(cut).has_value());
    auto damaged = *written;
    damaged[20] ^= 0xff;  // inside the header chunk: its checksum fails
    EXPECT_FALSE(decodePNG(damaged).has_value());
}

}  // namespace
}  // namespace platform::image
