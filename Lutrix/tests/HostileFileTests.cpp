// Files no `.cube` reader should take long over: a FIFO, a directory, a file of
// endless comments, nothing at all, junk. Each gives a typed error (or, where the
// readers' rules give one, a table) without waiting on the file and without
// reading much more of it than its bounds.

#include <Lutrix/FastLutrix.h>
#include <Lutrix/Lutrix.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <expected>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lutrix::Cube;
using lutrix::FastLutrix;
using lutrix::ReadError;
using lutrix::ReadErrorCode;

// Appends `total` bytes of comment lines without holding them.
void writeComments(const fs::path &file, std::uint64_t total)
{
    std::string block;
    while (block.size() < (1u << 20))
        block += "# a comment line that says nothing at all, again and again\n";
    std::ofstream out(file, std::ios::binary | std::ios::app);
    for (std::uint64_t written = 0; written < total; written += block.size())
        out.write(block.data(), std::streamsize(block.size()));
    ASSERT_TRUE(out.good());
}

// Bytes this thread has read through system calls so far.
std::uint64_t bytesReadByThisThread()
{
    std::ifstream io("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// Runs `read` on another thread; a read still waiting after a generous bound is
// released by opening the FIFO for writing (if it is one) and counts as a hang.
template<typename Result>
std::optional<Result> withoutHanging(const fs::path &file, std::function<Result()> read)
{
    auto future = std::async(std::launch::async, std::move(read));
    if (future.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
        return future.get();
    const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    future.wait();
    return std::nullopt;
}

struct Hostile {
    const char *name;
    std::function<void(const fs::path &)> make;
    // What a header read, a full read and the tolerant reader give: an error code, or
    // none for a table.
    std::optional<ReadErrorCode> header, full, tolerant;
    std::uint64_t mostBytesRead;
};

void PrintTo(const Hostile &hostile, std::ostream *out) { *out << hostile.name; }

const std::vector<Hostile> &hostileFiles()
{
    static const std::vector<Hostile> files = {
        {"a FIFO", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ReadErrorCode::notAFile,
         ReadErrorCode::notAFile, ReadErrorCode::notAFile, 0},
        {"a directory", [](const fs::path &p) { fs::create_directory(p); }, ReadErrorCode::notAFile,
         ReadErrorCode::notAFile, ReadErrorCode::notAFile, 0},
        {"200 MB of comments", [](const fs::path &p) { writeComments(p, 200u << 20); },
         ReadErrorCode::headerTooLarge, ReadErrorCode::headerTooLarge, ReadErrorCode::headerTooLarge, 1u << 20},
        {"a small table followed by 200 MB of comments",
         [](const fs::path &p) {
             std::ofstream(p) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
             writeComments(p, 200u << 20);
         },
         std::nullopt, ReadErrorCode::fileTooLarge, ReadErrorCode::headerTooLarge, 1u << 20},
        {"0 bytes", [](const fs::path &p) { std::ofstream(p).flush(); }, std::nullopt, ReadErrorCode::missingSize,
         std::nullopt, 0},
        {"junk", [](const fs::path &p) {
             std::string junk;
             for (int i = 0; i < 100000; ++i)
                 junk.push_back(char((i * 7919 + 13) % 251));
             std::ofstream(p, std::ios::binary) << junk;
         },
         std::nullopt, ReadErrorCode::missingSize, std::nullopt, 1u << 20},
    };
    return files;
}

class HostileFile : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileFile, EveryReaderAnswersAtOnceWithATypedError)
{
    const Hostile &hostile = GetParam();
    const lutrix::test::TempDir dir;
    const fs::path file = dir.path() / "hostile.cube";
    hostile.make(file);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    struct Reader {
        const char *name;
        std::function<std::expected<Cube, ReadError>()> read;
        std::optional<ReadErrorCode> expected;
    };
    const std::vector<Reader> readers = {
        {"header read", [&] { return FastLutrix(file).read(true); }, hostile.header},
        {"full read", [&] { return FastLutrix(file).read(false); }, hostile.full},
        {"tolerant read", [&] { return lutrix::Lutrix::fromFileURL(file).read(); }, hostile.tolerant},
    };
    for (const Reader &reader : readers) {
        SCOPED_TRACE(reader.name);
        // What the read itself takes of the file, on its own thread.
        std::optional<std::uint64_t> bytesRead;
        const auto result = withoutHanging<std::expected<Cube, ReadError>>(file, [&] {
            const std::uint64_t before = bytesReadByThisThread();
            auto cube = reader.read();
            bytesRead = bytesReadByThisThread() - before;
            return cube;
        });
        ASSERT_TRUE(result) << "the read waited on the file";
        if (reader.expected) {
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error().code, *reader.expected) << result->error().message();
        } else {
            EXPECT_TRUE(result->has_value()) << result->error().message();
        }
        ASSERT_TRUE(bytesRead);
        EXPECT_LE(*bytesRead, hostile.mostBytesRead + (64u << 10));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, ::testing::ValuesIn(hostileFiles()),
                         [](const auto &info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(HostileFile, TheParseCallsGiveNothingForThem)
{
    const lutrix::test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.cube").c_str(), 0600), 0);
    const auto parsed = withoutHanging<bool>(dir.path() / "fifo.cube", [&] {
        return FastLutrix(dir.path() / "fifo.cube").parse(true).has_value() ||
               lutrix::Lutrix::fromFileURL(dir.path() / "fifo.cube").parse().has_value();
    });
    ASSERT_TRUE(parsed) << "the parse waited on the FIFO";
    EXPECT_FALSE(*parsed);
}

}  // namespace
