// Movie files of any bytes as player sources: opened, their frame times read, a few
// pictures decoded and some sound read, with no crash, leak or endless loop.
#include <Platform/Player/MovieFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("movie-fuzz-" + std::to_string(::getpid()) + ".mov");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    auto source = platform::player::MovieFileSource::open(file);
    if (!source)
        return 0;
    const auto times = (*source)->frameTimes();
    (void)times;
    for (const double seconds : {0.0, 0.5, 0.1, 3.0})
        (void)(*source)->frameAt(platform::media::Time::fromSeconds(seconds, 600));
    if (auto sound = (*source)->sound()) {
        std::vector<float> samples(512 * sound->channels());
        sound->read(0, 512, samples.data());
        sound->read(-100, 512, samples.data());
    }
    return 0;
}
