#include <App/LutModel/LUTPreview.h>

#include "CubeGenerator.h"

#include <Lutrix/FastLutrix.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace app_test {
namespace {

namespace fs = std::filesystem;
using namespace app;

std::string run(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

std::string quoted(const fs::path &p) { return "'" + p.string() + "'"; }

void writePPM(const fs::path &path, const PreviewImage &image)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
        out.write(reinterpret_cast<const char *>(&image.rgba[i]), 3);
}

std::vector<std::uint8_t> readPPM(const fs::path &path, int &width, int &height)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    in.read(reinterpret_cast<char *>(rgb.data()), std::streamsize(rgb.size()));
    return rgb;
}

class LUTPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vantor-lutpreview-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        auto manager = LUTFileManager::make({root_ / "Documents", root_ / "Caches", root_ / "Support"});
        ASSERT_TRUE(manager);
        manager_.emplace(*manager);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path lutRoot() const { return manager_->lutDocumentDirectory(); }

    fs::path root_;
    std::optional<LUTFileManager> manager_;
};

// The preview equals ffmpeg's trilinear lut3d of the sample image (half-precision
// table and lookup: within 2/255), and is cached as a JPEG that ffmpeg reads.
TEST_F(LUTPreviewTest, PreviewMatchesFfmpegLut3dAndIsCachedAsJpeg)
{
    const auto cubePath = lutRoot() / "Film.cube";
    std::ofstream(cubePath) << lutrix::tools::filmLookCubeText(17);
    const auto cube = lutrix::FastLutrix(cubePath).parse(false);
    ASSERT_TRUE(cube);
    const auto &base = lutBaseImage(64);
    const auto preview = makePreviewImage(*cube, base);
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->width, 64);
    ASSERT_EQ(preview->height, 64);

    writePPM(root_ / "base.ppm", base);
    ASSERT_EQ(run(fmt::format("ffmpeg -nostdin -v error -i {} -vf lut3d=file={}:interp=trilinear -y {} 2>&1",
                              quoted(root_ / "base.ppm"), quoted(cubePath), quoted(root_ / "ref.ppm"))),
              "");
    int w = 0, h = 0;
    const auto reference = readPPM(root_ / "ref.ppm", w, h);
    ASSERT_EQ(w, 64);
    int worst = 0;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(preview->rgba[i * 4 + c]) - int(reference[i * 3 + c])));
    EXPECT_LE(worst, 2);

    const LUTFile file(cubePath);
    EXPECT_FALSE(cachedPreview(*manager_, file));
    const auto jpeg = createPreview(*manager_, file);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(*jpeg, manager_->lutPreviewDirectory() / "Film.jpg");
    EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
                  quoted(*jpeg)),
              "mjpeg,256,256\n");
    EXPECT_EQ(cachedPreview(*manager_, file), jpeg);
}

// A preview made again replaces the cached file whole: written beside it and renamed
// over it, so that a reader holding the old file (here a second link to it) keeps its
// bytes and the name never holds a preview cut short, which would be served as the
// cached one from then on. Nothing of the write is left beside it.
TEST_F(LUTPreviewTest, APreviewMadeAgainReplacesTheCachedFileWhole)
{
    const auto cubePath = lutRoot() / "Film.cube";
    std::ofstream(cubePath) << lutrix::tools::filmLookCubeText(17);
    const LUTFile file(cubePath);
    const auto first = createPreview(*manager_, file);
    ASSERT_TRUE(first);
    auto bytesOf = [](const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytesOf(*first);
    const auto held = root_ / "held.jpg";
    fs::create_hard_link(*first, held);

    std::string inverse = "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                inverse += fmt::format("{} {} {}\n", 1 - r, 1 - g, 1 - b);
    std::ofstream(cubePath, std::ios::trunc) << inverse;
    const auto second = createPreview(*manager_, file);
    ASSERT_EQ(second, first);
    EXPECT_EQ(bytesOf(held), before) << "the old preview was written over in place";
    EXPECT_NE(bytesOf(*second), before);
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + quoted(*second) + " -f null - 2>&1"), "");
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(second->parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Film.jpg"});
}

// A preview whose writing a kill cut short leaves its temporary beside the previews;
// pruning takes it away with the previews of tables that are gone, and keeps the
// temporary of a writer still running.
TEST_F(LUTPreviewTest, PruningTakesAwayPreviewsAKillCutShort)
{
    const auto cubePath = lutRoot() / "Film.cube";
    std::ofstream(cubePath) << lutrix::tools::filmLookCubeText(17);
    const auto preview = createPreview(*manager_, LUTFile(cubePath));
    ASSERT_TRUE(preview);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0)
        ::_exit(0);
    ::waitpid(killed, nullptr, 0);
    const auto folder = preview->parent_path();
    const auto cutShort = folder / (".lut-preview-" + std::to_string(killed) + "-0.tmp");
    const auto beingWritten = folder / (".lut-preview-" + std::to_string(::getpid()) + "-9.tmp");
    std::ofstream(cutShort) << "half a JPEG";
    std::ofstream(beingWritten) << "a JPEG";
    prunePreviews(*manager_);
    EXPECT_FALSE(fs::exists(cutShort));
    EXPECT_TRUE(fs::exists(beingWritten));
    EXPECT_TRUE(fs::exists(*preview));
}

// A table declared for Apple Log input sees the sample image as linear BT.2020 under
// the log curve: with an identity table a grey pixel comes out log-encoded.
TEST_F(LUTPreviewTest, LogInputTablesSeeTheSampleImageLogEncoded)
{
    std::string identity = "#INPUT_COLOR_SPACE 9-2-9\nLUT_3D_SIZE 33\n";
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r)
                identity += fmt::format("{} {} {}\n", r / 32.0, g / 32.0, b / 32.0);
    const auto path = lutRoot() / "Identity log.cube";
    std::ofstream(path) << identity;
    const auto cube = lutrix::FastLutrix(path).parse(false);
    ASSERT_TRUE(cube);
    const auto &base = lutBaseImage(64);
    const auto preview = makePreviewImage(*cube, base);
    ASSERT_TRUE(preview);
    // The grey ramp's bottom row: Apple Log of the linear value (published curve).
    auto appleLog = [](double linear) {
        const double r0 = -0.05641088, rt = 0.01, c = 47.28711236, beta = 0.00964052, gamma = 0.08550479,
                     delta = 0.69336945;
        if (linear < r0)
            return 0.0;
        if (linear < rt)
            return c * (linear - r0) * (linear - r0);
        return gamma * std::log2(linear + beta) + delta;
    };
    const int y = 63;
    for (int x : {5, 20, 40, 60}) {
        const double srgb = base.rgba[(std::size_t(y) * 64 + x) * 4] / 255.0;
        const double linear = srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
        const double expected = appleLog(linear) * 255.0;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(preview->rgba[(std::size_t(y) * 64 + x) * 4 + c], expected, 2.0) << "x " << x;
    }
    // Without the tag the same table gives the picture back.
    std::ofstream(path) << identity.substr(identity.find('\n') + 1);
    const auto plain = makePreviewImage(*lutrix::FastLutrix(path).parse(false), base);
    ASSERT_TRUE(plain);
    for (std::size_t i = 0; i < base.rgba.size(); ++i)
        ASSERT_NEAR(plain->rgba[i], base.rgba[i], 1) << i;
}

TEST_F(LUTPreviewTest, PruningKeepsPreviewsOfAnyCubeSpellingAndDropsGoneFolders)
{
    const auto previews = manager_->lutPreviewDirectory();
    auto touch = [](const fs::path &p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    };
    touch(previews / "X.jpg");
    touch(lutRoot() / "X.cub");
    touch(previews / "Gone.jpg");
    touch(previews / "Old" / "A.jpg");
    touch(previews / "Kept" / "B.jpg");
    touch(lutRoot() / "Kept" / "B.CUBE");
    touch(previews / "Kept" / "deeper" / "C.jpg");
    fs::create_directories(lutRoot() / "Kept" / "deeper");
    prunePreviews(*manager_);
    EXPECT_TRUE(fs::exists(previews / "X.jpg"));
    EXPECT_FALSE(fs::exists(previews / "Gone.jpg"));
    EXPECT_FALSE(fs::exists(previews / "Old"));
    EXPECT_TRUE(fs::exists(previews / "Kept" / "B.jpg"));
    EXPECT_TRUE(fs::exists(previews / "Kept" / "deeper" / "C.jpg"));  // two levels deep: not listed
    fs::remove(lutRoot() / "X.cub");
    prunePreviews(*manager_);
    EXPECT_FALSE(fs::exists(previews / "X.jpg"));

    clearPreviewCaches(*manager_);
    EXPECT_FALSE(fs::exists(previews));
    clearPreviewCaches(*manager_);  // nothing there: nothing happens
}

// Pruning removes only what lies in the previews folder: a link there to another
// folder is not walked (what it names stays), a linked preview goes as a link, and
// hidden files are left alone; a stale preview goes in any case of its extension.
TEST_F(LUTPreviewTest, PruningNeverReachesThroughALinkAndLeavesHiddenFiles)
{
    const auto previews = manager_->lutPreviewDirectory();
    auto touch = [](const fs::path &p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    };
    const auto outside = root_ / "Photos";
    touch(outside / "Holiday.jpg");
    touch(outside / "Portrait.jpg");
    fs::create_directories(previews);
    fs::create_directory_symlink(outside, previews / "Linked");
    fs::create_symlink(outside / "Portrait.jpg", previews / "Portrait.jpg");
    touch(previews / ".hidden.jpg");
    touch(previews / "Stale.JPEG");
    touch(previews / "Sub" / "Stale.jpg");
    touch(previews / "Sub" / ".kept.jpg");
    fs::create_directories(lutRoot() / "Sub");
    prunePreviews(*manager_);
    EXPECT_TRUE(fs::exists(outside / "Holiday.jpg")) << "a file outside the previews was removed through a link";
    EXPECT_TRUE(fs::exists(outside / "Portrait.jpg"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(previews / "Portrait.jpg"))) << "a stale linked preview stays";
    EXPECT_TRUE(fs::exists(previews / ".hidden.jpg"));
    EXPECT_FALSE(fs::exists(previews / "Stale.JPEG"));
    EXPECT_FALSE(fs::exists(previews / "Sub" / "Stale.jpg"));
    EXPECT_TRUE(fs::exists(previews / "Sub" / ".kept.jpg"));
}

}  // namespace
}  // namespace app_test
