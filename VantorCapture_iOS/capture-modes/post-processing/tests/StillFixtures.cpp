/*
 * Draws the stills the tests work on and reads results back with tools of its own. A colour
 * function becomes BGRA rows, these become a JPEG through TurboJPEG with EXIF added by exiv2, and
 * such a JPEG can be turned into a HEIF by command line programs. On the way back, pixels are
 * decoded with TurboJPEG and tags are read by running exiftool. The functions share no state: each
 * call opens and releases its own handles and temporary files. Failures show up as failed test
 * expectations or as empty results.
 */
#include "StillFixtures.h"

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace post_fixtures {

Bytes drawBgra(int width, int height, const std::function<Rgb(int, int)> &colour)
{
    Bytes bgra(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            // The factors are widened before multiplying, so the index is not computed in int.
            std::uint8_t *p = &bgra[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 255;
        }
    return bgra;
}

Bytes drawJpeg(int width, int height, const std::function<Rgb(int, int)> &colour, bool exif, int orientation,
               std::pair<int, int> exifPixels)
{
    const Bytes bgra = drawBgra(width, height, colour);
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Full chroma (4:4:4) and quality 98 keep the drawn colours close enough for the tests to
    // compare single pixels. With a null buffer TurboJPEG allocates the output itself, so it is
    // copied out and then released with tjFree.
    EXPECT_EQ(tjCompress2(tj, bgra.data(), width, width * 4, height, TJPF_BGRA, &out, &size, TJSAMP_444, 98, 0), 0);
    Bytes jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    if (!exif)
        return jpeg;
    auto image = Exiv2::ImageFactory::open(jpeg.data(), long(jpeg.size()));
    Exiv2::ExifData data;
    data["Exif.Image.Make"] = "Vantor";
    // The integer type chosen here sets the EXIF type of the tag: 16 bits for the orientation, 32
    // for the dimensions.
    data["Exif.Image.Orientation"] = std::uint16_t(orientation);
    // A zero stands for the real size, decided for each side alone. Passing {4032, 3024} with a
    // 640 x 480 picture makes EXIF that disagrees with the pixels.
    data["Exif.Photo.PixelXDimension"] = std::uint32_t(exifPixels.first ? exifPixels.first : width);
    data["Exif.Photo.PixelYDimension"] = std::uint32_t(exifPixels.second ? exifPixels.second : height);
    image->setExifData(data);
    image->writeMetadata();
    auto &io = image->io();
    // exiv2 writes to the image's own memory, not to the JPEG passed in, so the result is read
    // from there, starting at the beginning.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buf = io.read(long(io.size()));
    return Bytes(buf.pData_, buf.pData_ + buf.size_);
}

// Gives the rows as stored, with no orientation applied. When the header cannot be read, the pixel
// buffer stays empty.
Decoded decodeJpeg(const Bytes &jpeg)
{
    Decoded d;
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), (unsigned long)jpeg.size(), &d.width, &d.height, &sub, &cs) == 0) {
        d.bgra.resize(std::size_t(d.width) * std::size_t(d.height) * 4);
        EXPECT_EQ(tjDecompress2(tj, jpeg.data(), (unsigned long)jpeg.size(), d.bgra.data(), d.width, 0, d.height,
                                TJPF_BGRA, TJFLAG_ACCURATEDCT), 0);
    }
    tjDestroy(tj);
    return d;
}

Bytes heifOf(const Bytes &jpeg, const std::string &xmpTitle)
{
    // mkdtemp replaces the X characters in place, so the name must be a writable array.
    char folderName[] = "/tmp/heif-fixture-XXXXXX";
    if (!mkdtemp(folderName))
        return {};
    const std::filesystem::path folder(folderName), in = folder / "in.jpg", out = folder / "out.heic";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the command reads it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(jpeg.data()), std::streamsize(jpeg.size()));
    // The title goes into the JPEG first, for the encoder to carry into the HEIF, and && skips the
    // encoding if that fails. The title sits inside single quotes in a shell command and must not
    // contain one itself.
    const std::string command = "exiftool -q -overwrite_original '-XMP-dc:Title=" + xmpTitle + "' '" + in.string() +
                                "' && heif-enc -q 90 '" + in.string() + "' -o '" + out.string() + "' >/dev/null 2>&1";
    Bytes heif;
    if (std::system(command.c_str()) == 0) {
        std::ifstream file(out, std::ios::binary);
        heif.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    return heif;
}

std::string exiftool(const Bytes &data, const std::string &tag)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::string pattern = (folder / "exiftool-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    ::close(fd);
    std::ofstream(pattern, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    // The -s3 option prints the value without the tag's name. A # after the tag, as in
    // Orientation#, asks for the number instead of its description.
    const std::string command = "exiftool -s3 -" + tag + " '" + pattern + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> chunk{};
    // Reads until the program closes its output, joining values longer than one chunk.
    while (pipe && fgets(chunk.data(), int(chunk.size()), pipe.get()))
        out += chunk.data();
    std::filesystem::remove(pattern);
    // exiftool ends its output with a line break, which would make a comparison with "5363" fail.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace post_fixtures
