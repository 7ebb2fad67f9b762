/*
 * Checks that FileReader gives the same lines whatever chunk size it reads with. The tests write a
 * small file, open it and pull lines with next or a range loop, both of which advance the same
 * reader. The sequence ends in the same way at the end of the file, on invalid UTF-8, on an
 * overlong line and on a read error, so lineTooLong and readFailed are asked for the cause.
 */
#include <Lutrix/FileReader.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <vector>

using lutrix::FileReader;
using lutrix::test::TempDir;

namespace {

// Drains the reader, which is taken by reference and has no lines left afterwards, so a second
// call gives an empty list.
std::vector<std::string> allLines(FileReader &reader)
{
    std::vector<std::string> lines;
    for (const std::string &line : reader)
        lines.push_back(line);
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

// A delimiter ends a line and does not open another, so a final one adds no empty line, while two
// in a row enclose one. A carriage return before the line feed stays in the line.
TEST(FileReader, SplitsAtDelimiterForEveryChunkSize)
{
    struct Row {
        const char *content;
        const char *delimiter;
        Lines lines;
    };
    const Row rows[] = {
        {"", "\n", {}},
        {"a", "\n", {"a"}},
        {"a\n", "\n", {"a"}},
        {"a\nb", "\n", {"a", "b"}},
        {"\n", "\n", {""}},
        {"a\n\nb\n\n", "\n", {"a", "", "b", ""}},
        {"a\r\nb\r\n", "\n", {"a\r", "b\r"}},
        {"one--two----three", "--", {"one", "two", "", "three"}},
        {"x-y--", "--", {"x-y"}},
        {"\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC", "\n", {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}},
    };
    TempDir dir;
    for (const Row &row : rows) {
        const auto file = dir.write("lines.txt", row.content);
        // Chunks of 1 to 3 bytes cut through the two-byte delimiter and the multi-byte UTF-8
        // characters, which must come out joined; 4096 takes in a whole text at once.
        for (std::int64_t chunk : {1, 2, 3, 4096}) {
            auto reader = FileReader::open(file, row.delimiter, FileReader::Encoding::utf8, chunk);
            ASSERT_TRUE(reader);
            EXPECT_EQ(allLines(*reader), row.lines) << '"' << row.content << "\" chunk " << chunk;
            EXPECT_FALSE(reader->readFailed());
        }
    }
}

// The 10,000 letters span at least 1,429 chunks of 7, as 1,428 x 7 is just 9,996.
TEST(FileReader, LongLineIsAssembledOverManyChunks)
{
    TempDir dir;
    const std::string longLine(10000, 'x');
    const auto file = dir.write("long.txt", longLine + "\nend");
    auto reader = FileReader::open(file, "\n", FileReader::Encoding::utf8, 7);
    ASSERT_TRUE(reader);
    EXPECT_EQ(allLines(*reader), (Lines{longLine, "end"}));
}

TEST(FileReader, ALineOverTheBoundEndsTheSequence)
{
    TempDir dir;
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> lines;
        bool tooLong;
    };
    const Case cases[] = {
        {"at the bound", "short\n" + std::string(100, 'x') + "\nafter", {"short", std::string(100, 'x'), "after"}, false},
        {"over the bound", "short\n" + std::string(101, 'x') + "\nafter", {"short"}, true},
        {"last line over the bound", "short\n" + std::string(101, 'x'), {"short"}, true},
        {"byte-order mark not counted", "\xEF\xBB\xBF" + std::string(100, 'x'), {std::string(100, 'x')}, false},
    };
    for (const Case &c : cases) {
        for (const std::int64_t chunk : {1, 7, 4096}) {
            auto reader = FileReader::open(dir.write("bounded.txt", c.text), "\n", FileReader::Encoding::utf8, chunk);
            ASSERT_TRUE(reader);
            // Set before the first line is asked for. A line of 100 passes; one of 101 ends the
            // sequence, and neither it nor the line after it is given.
            reader->setMaxLineLength(100);
            std::vector<std::string> lines;
            while (auto line = reader->next())
                lines.push_back(*line);
            EXPECT_EQ(lines, c.lines) << c.name << ", chunk " << chunk;
            EXPECT_EQ(reader->lineTooLong(), c.tooLong) << c.name << ", chunk " << chunk;
            EXPECT_FALSE(reader->readFailed()) << c.name;
        }
    }
}

TEST(FileReader, IteratingConsumesTheReader)
{
    TempDir dir;
    const auto file = dir.write("three.txt", "1\n2\n3\n");
    auto reader = FileReader::open(file);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->next(), "1");
    EXPECT_EQ(allLines(*reader), (Lines{"2", "3"}));
    // A new loop does not go back to the start of the file.
    EXPECT_EQ(allLines(*reader), Lines{});
    EXPECT_EQ(reader->next(), std::nullopt);
}

TEST(FileReader, InvalidUtf8EndsTheSequence)
{
    struct Row {
        const char *name;
        std::string bad;
    };
    const Row rows[] = {
        {"stray continuation byte", "\x80"},
        {"truncated sequence", "\xE2\x82"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"invalid byte", "\xFF"},
    };
    TempDir dir;
    for (const Row &row : rows) {
        // The bad bytes come after valid text in the second line, yet that line is withheld whole,
        // as is the valid line after it.
        const auto file = dir.write("bad.txt", "good\nbad " + row.bad + "\nafter\n");
        auto reader = FileReader::open(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(allLines(*reader), Lines{"good"}) << row.name;
        EXPECT_FALSE(reader->readFailed()) << row.name;
    }
}

TEST(FileReader, ByteOrderMarkIsNotPartOfTheFirstLine)
{
    TempDir dir;
    const auto file = dir.write("bom.txt", "\xEF\xBB\xBFTITLE \"x\"\n\xEF\xBB\xBF\n");
    // Chunks of 2 split the three-byte mark. It is dropped at the start of the file, while the
    // same bytes on the second line stay as text.
    auto reader = FileReader::open(file, "\n", FileReader::Encoding::utf8, 2);
    ASSERT_TRUE(reader);
    EXPECT_EQ(allLines(*reader), (Lines{"TITLE \"x\"", "\xEF\xBB\xBF"}));
}

TEST(FileReader, OpenFailsWithTheSystemError)
{
    TempDir dir;
    const auto missing = FileReader::open(dir.path() / "missing.cube");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

    const auto file = dir.write("a.txt", "a");
    // An empty delimiter is refused on opening, although the file exists.
    const auto noDelimiter = FileReader::open(file, "");
    ASSERT_FALSE(noDelimiter);
    EXPECT_EQ(noDelimiter.error(), std::errc::invalid_argument);
}

TEST(FileReader, ReadErrorEndsTheSequenceAndIsReported)
{
    TempDir dir;
    // The process's memory file opens as a regular file, but reading it from its
    // start fails.
    auto reader = FileReader::open("/proc/self/mem");
    ASSERT_TRUE(reader);
    // The result is the same nullopt as at the end of a file; readFailed tells the two apart.
    EXPECT_EQ(reader->next(), std::nullopt);
    EXPECT_TRUE(reader->readFailed());
    // A folder is no regular file: it is not opened at all.
    const auto folder = FileReader::open(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), std::errc::is_a_directory);
}

TEST(FileReader, ChunkSizeIsHeldInRange)
{
    TempDir dir;
    const auto file = dir.write("a.txt", "1\n2\n");
    // The first two must be raised to at least 1 and the last brought down to kMaxChunkSize or
    // less, with the same lines read.
    for (std::int64_t chunk : {std::int64_t{-5}, std::int64_t{0}, INT64_MAX}) {
        auto reader = FileReader::open(file, "\n", FileReader::Encoding::utf8, chunk);
        ASSERT_TRUE(reader);
        EXPECT_GE(reader->chunkSize(), 1);
        EXPECT_LE(reader->chunkSize(), FileReader::kMaxChunkSize);
        EXPECT_EQ(allLines(*reader), (Lines{"1", "2"})) << chunk;
    }
}

TEST(FileReader, MovedReaderGoesOn)
{
    TempDir dir;
    const auto file = dir.write("a.txt", "1\n2\n");
    auto reader = FileReader::open(file, "\n", FileReader::Encoding::utf8, 1);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->next(), "1");
    // The move has to carry over the place reached in the file, so that the new reader goes on
    // with the second line.
    FileReader moved = std::move(*reader);
    EXPECT_EQ(moved.next(), "2");
    EXPECT_EQ(moved.next(), std::nullopt);
}
