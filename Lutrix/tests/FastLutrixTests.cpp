/*
 * Checks the fast .cube reader against texts derived from one base file. A table row changes that
 * text, and the expected cube comes from applying the matching change to a fresh Parts, so the two
 * must be kept in step. Where a read must fail, the typed error is compared and parse must give
 * nothing. Further tests cover header-only reading, line and size bounds, unreadable paths, and
 * the lower-level data parsers, whose threaded scan is held against the streaming one.
 */
#include <Lutrix/FastLutrix.h>

#include "BaseCube.h"
#include "DataScanner.h"
#include "Io.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <random>
#include <unistd.h>
#include <variant>

using lutrix::Cube;
using lutrix::FastLutrix;
using lutrix::ReadError;
using lutrix::ReadErrorCode;
using lutrix::RGB;
using lutrix::test::kBaseText;
using lutrix::test::Parts;
using lutrix::test::replaced;

namespace {

using Change = std::function<void(Parts &)>;
// One row of the input table. The text is a std::string because one row holds a NUL byte, at which
// a C string would end. The type held by the outcome decides which checks run.
struct FastRow {
    const char *name;
    std::string text;
    std::variant<Change, ReadError> outcome;  // the table, changed from the base one, or the error
};

// Error for a 2 x 2 x 2 table that stops short of its eight entries. Cutting five characters off
// the end of the base text turns the last line, 1.0 1.0 0.5, into 1.0 1.0, which is no entry, so 7
// are found.
ReadError tooFew(int found)
{
    return {ReadErrorCode::tooFewEntries, "found " + std::to_string(found) + " of 8"};
}

const ReadError kMissingSize{ReadErrorCode::missingSize, ""};

ReadError notFinite(std::string line)
{
    return {ReadErrorCode::nonFiniteValue, std::move(line)};
}

std::vector<FastRow> fastRows()
{
    // Captures by value, since the returned function runs after this call has ended. In the
    // hexadecimal row, 0x1p-1 is 1 times 2 to the power -1, or 0.5, 0X.8P1 is 0.5 times 2, or 1,
    // and -0x10 is -16.
    const auto setEntry = [](std::size_t index, RGB rgb) {
        return Change([index, rgb](Parts &p) { p.values[index] = rgb; });
    };
    // Changes nothing, yet the whole cube is still compared, so a ninth entry or a late comment
    // that was kept would fail the row.
    const Change same = [](Parts &) {};
    // The 1.0 ending the DOMAIN_MAX line is part of the pattern because 0.0 0.0 0.0 also stands in
    // the DOMAIN_MIN line. A replacement must put that 1.0 and its line feed back.
    const std::string firstEntry = "1.0\n0.0 0.0 0.0\n";
    // A size of 257 is over the limit, while 256 passes it and needs 256 x 256 x 256 = 16777216
    // data lines. The small file is then refused for its length: 183 bytes, which is the whole
    // text with its header.
    return {
        {"base text", kBaseText, same},
        {"CR LF line ends", lutrix::test::withCRLF(kBaseText), same},
        {"no final line feed", kBaseText.substr(0, kBaseText.size() - 1), same},
        {"byte-order mark", replaced(kBaseText, "# Base look\n", "\xEF\xBB\xBF"), Change([](Parts &p) {
             // The mark takes the place of the comment line, so no comments are expected, and the
             // title right after it must still be recognised.
             p.comments.clear();
         })},
        {"trailing blanks on header lines", replaced(kBaseText, "TITLE \"Base\"", "TITLE \"Base\" \t "), same},
        {"no-break space before a keyword", replaced(kBaseText, "LUT_3D_SIZE", "\xC2\xA0LUT_3D_SIZE"), same},
        {"truncated in the last line", kBaseText.substr(0, kBaseText.size() - 5), tooFew(7)},
        {"truncated after six entries", kBaseText.substr(0, kBaseText.find("0.0 1.0 1.0")), tooFew(6)},
        {"nine entries", kBaseText + "0.25 0.25 0.25\n", same},
        {"tab-separated entry", replaced(kBaseText, "1.0 0.0 0.0", "1.0\t0.0\t0.0"), same},
        {"tab before an entry", replaced(kBaseText, "1.0 0.0 0.0", "\t1.0 0.0 0.0"), tooFew(7)},
        {"indented entry", replaced(kBaseText, "1.0 0.0 0.0", "   1.0 0.0 0.0"), tooFew(7)},
        {"comma-separated entry", replaced(kBaseText, "1.0 0.0 0.0", "0.5,0.5,0.5"), tooFew(7)},
        {"text after a number", replaced(kBaseText, "1.0 0.0 0.0", "1.0 0.0 0.0x"), same},
        {"NUL inside an entry", replaced(kBaseText, "1.0 0.0 0.0", std::string("1.0 0.0\0 0.0", 12)), tooFew(7)},
        {"negative first value", replaced(kBaseText, firstEntry, "1.0\n-0.5 0.0 0.0\n"), tooFew(7)},
        {"entry starting with a point", replaced(kBaseText, firstEntry, "1.0\n.5 0.0 0.0\n"), tooFew(7)},
        {"fourth number ignored", replaced(kBaseText, "1.0 0.0 0.0", "0.1 0.2 0.3 0.4"), setEntry(1, RGB(0.1f, 0.2f, 0.3f))},
        {"signs and exponent", replaced(kBaseText, "1.0 0.0 0.0", "1 -2e-1 +1e-05"), setEntry(1, RGB(1, -0.2f, 1e-5f))},
        {"hexadecimal float", replaced(kBaseText, "1.0 0.0 0.0", "0x1p-1 0X.8P1 -0x10"), setEntry(1, RGB(0.5f, 1, -16))},
        // Values that are not finite: refused, naming the first such line.
        {"infinities", replaced(kBaseText, "1.0 0.0 0.0", "1e50 -Infinity inf"), notFinite("line 7: 1e50 -Infinity inf")},
        {"NaN", replaced(kBaseText, "1.0 0.0 0.0", "0.5 nan 0.5"), notFinite("line 7: 0.5 nan 0.5")},
        {"overflow to infinity", replaced(kBaseText, "1.0 0.0 0.0", "1e39 0 0"), notFinite("line 7: 1e39 0 0")},
        {"NaN in the last line, no final line feed", replaced(kBaseText, "1.0 1.0 0.5\n", "1.0 1.0 nan"),
         notFinite("line 13: 1.0 1.0 nan")},
        {"NaN with CR LF line ends", lutrix::test::withCRLF(replaced(kBaseText, "1.0 0.0 0.0", "0 NAN 0")),
         notFinite("line 7: 0 NAN 0")},
        {"NaN after blank and comment lines", replaced(kBaseText, "1.0 0.0 0.0", "\n# x\n0 0 nan"),
         notFinite("line 9: 0 0 nan")},
        {"NaN beyond the table is not read", kBaseText + "0 nan 0\n", same},
        {"NaN in a domain", replaced(kBaseText, "DOMAIN_MAX 1.0 1.0 1.0", "DOMAIN_MAX 1.0 nan 1.0"),
         notFinite("line 5: DOMAIN_MAX 1.0 nan 1.0")},
        {"infinity first", replaced(kBaseText, "1.0 0.0 0.0", "inf 0 0"), tooFew(7)},
        {"data line over 64 KiB", replaced(kBaseText, "1.0 0.0 0.0", "1.0 0.0 0.0" + std::string(70000, ' ')), tooFew(7)},
        {"invalid UTF-8 in the data", replaced(kBaseText, "1.0 1.0 0.5", "1.0 1.0 0.5 \xFF"), same},
        {"invalid UTF-8 in the header", replaced(kBaseText, "TITLE \"Base\"", "TITLE \"Base\xFF\""), kMissingSize},
        {"Unicode digit ends the header", replaced(kBaseText, "LUT_3D_SIZE 2", "\xD9\xA3\nLUT_3D_SIZE 2"), kMissingSize},
        {"comment after the data not kept", kBaseText + "# late\n", same},
        {"size after the data not seen", replaced(kBaseText, "LUT_3D_SIZE 2\n", "") + "LUT_3D_SIZE 2\n", kMissingSize},
        {"empty file", "", kMissingSize},
        {"size of 99999999", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 99999999"),
         ReadError{ReadErrorCode::sizeTooLarge, "line 3: LUT_3D_SIZE 99999999"}},
        {"size of 257", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 257"),
         ReadError{ReadErrorCode::sizeTooLarge, "line 3: LUT_3D_SIZE 257"}},
        {"size of 256 in a small file", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 256"),
         ReadError{ReadErrorCode::tooFewEntries, "the file's 183 bytes of data cannot hold 16777216 data lines"}},
        // A 1-D shaper table whose rows come first: they are no entries of the 3-D table.
        {"shaper before the table",
         replaced(kBaseText, "DOMAIN_MAX 1.0 1.0 1.0\n",
                  "DOMAIN_MAX 1.0 1.0 1.0\nLUT_1D_SIZE 6\n0.0 0.0 0.0\n0.2 0.2 0.2\n0.4 0.4 0.4\n0.6 0.6 0.6\n"
                  "0.8 0.8 0.8\n1.0 1.0 1.0\n"),
         ReadError{ReadErrorCode::shaperTable, "LUT_1D_SIZE 6"}},
        {"shaper declared first", "LUT_1D_SIZE 2\n" + kBaseText, ReadError{ReadErrorCode::shaperTable, "LUT_1D_SIZE 2"}},
        {"size beyond 64 bits", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 18446744073709551616"),
         ReadError{ReadErrorCode::sizeTooLarge, "line 3: LUT_3D_SIZE 18446744073709551616"}},
        {"size of 0", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 0"),
         ReadError{ReadErrorCode::sizeZero, "line 3: LUT_3D_SIZE 0"}},
        {"size of 0 not lifted by a later size", replaced(kBaseText, "LUT_3D_SIZE 2\n", "LUT_3D_SIZE 0\nLUT_3D_SIZE 2\n"),
         ReadError{ReadErrorCode::sizeZero, "line 3: LUT_3D_SIZE 0"}},
        {"size with plus sign", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE +2"), same},
        {"size not a number", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE abc"), kMissingSize},
        {"size separated by a tab", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE\t2"), kMissingSize},
        {"later bad size keeps it", replaced(kBaseText, "LUT_3D_SIZE 2\n", "LUT_3D_SIZE 2\nLUT_3D_SIZE abc\n"), same},
        {"later negative size keeps it", replaced(kBaseText, "LUT_3D_SIZE 2\n", "LUT_3D_SIZE 2\nLUT_3D_SIZE -5\n"), same},
        {"two-number domain", replaced(kBaseText, "DOMAIN_MIN 0.0 0.0 0.0", "DOMAIN_MIN 0 0"), Change([](Parts &p) {
             // A domain line with too few or too many numbers gives no error; that bound is just
             // left unset.
             p.domainMin.reset();
         })},
        {"four-number domain", replaced(kBaseText, "DOMAIN_MIN 0.0 0.0 0.0", "DOMAIN_MIN 0 0 0 1"), Change([](Parts &p) {
             p.domainMin.reset();
         })},
        {"double blank in domain", replaced(kBaseText, "DOMAIN_MAX 1.0 1.0 1.0", "DOMAIN_MAX  1 1 1"), Change([](Parts &p) {
             // Domain numbers must be parted by single blanks, so a doubled blank or a tab voids
             // the line.
             p.domainMax.reset();
         })},
        {"tab in domain", replaced(kBaseText, "DOMAIN_MAX 1.0 1.0 1.0", "DOMAIN_MAX 1\t1 1"), Change([](Parts &p) {
             p.domainMax.reset();
         })},
        {"integer domain", replaced(kBaseText, "DOMAIN_MAX 1.0 1.0 1.0", "DOMAIN_MAX 2 -1e1 0x1p2"), Change([](Parts &p) {
             // Exponents and hexadecimal floats count here too: -1e1 is -10, and 0x1p2 is 1 times
             // 4.
             p.domainMax = RGB(2, -10, 4);
         })},
        {"title without quotes", replaced(kBaseText, "TITLE \"Base\"", "TITLE My Look"), Change([](Parts &p) {
             // Without quoted text the line is kept as it stands, keyword included.
             p.title = "TITLE My Look";
         })},
        {"empty title", replaced(kBaseText, "TITLE \"Base\"", "TITLE \"\""), Change([](Parts &p) { p.title = "TITLE "; })},
        {"comments trimmed, empty kept", replaced(kBaseText, "# Base look\n", "#\n#   INPUT_COLOR_SPACE x \t\n"),
         Change([](Parts &p) { p.comments = {"", "INPUT_COLOR_SPACE x"}; })},
    };
}

}  // namespace

// Runs the rows through a full read. A failed ASSERT leaves the whole test, so later rows are not
// tried; a failed EXPECT lets the loop go on.
TEST(FastLutrix, TableOfInputs)
{
    lutrix::test::TempDir dir;
    for (const FastRow &row : fastRows()) {
        const auto file = dir.write("row.cube", row.text);
        const auto result = FastLutrix(file).read(false);
        if (const auto *change = std::get_if<Change>(&row.outcome)) {
            Parts parts;
            (*change)(parts);
            ASSERT_TRUE(result) << row.name << ": " << result.error().message();
            EXPECT_EQ(*result, parts.cube()) << row.name << "\n" << result->string();
            for (const RGB &rgb : result->values())
                EXPECT_EQ(rgb.alpha(), 1.0f) << row.name;
        } else {
            const auto &error = std::get<ReadError>(row.outcome);
            ASSERT_FALSE(result) << row.name;
            EXPECT_EQ(result.error().message(), error.message()) << row.name;
            EXPECT_EQ(result.error().code, error.code) << row.name;
            EXPECT_FALSE(FastLutrix(file).parse(false)) << row.name;
        }
    }
}

TEST(FastLutrix, LongHeaderLinesAndSparseFilesAreRefusedBeforeTheyCostMemory)
{
    lutrix::test::TempDir dir;
    // One header line of 1 MiB: refused once it passes the bound, in both modes.
    const auto longLine = dir.write("long.cube", "# " + std::string(1024 * 1024, 'c') + "\n" + kBaseText);
    for (const bool headerOnly : {true, false}) {
        const auto result = FastLutrix(longLine).read(headerOnly);
        ASSERT_FALSE(result) << headerOnly;
        EXPECT_EQ(result.error().code, ReadErrorCode::lineTooLong) << headerOnly;
    }
    // A line at the bound is still read.
    const auto atBound = dir.write("bound.cube", "#" + std::string(FastLutrix::kMaxHeaderLine - 1, 'c') + "\n" + kBaseText);
    // The # and kMaxHeaderLine - 1 letters add up to exactly kMaxHeaderLine, so the bound itself
    // is allowed and the line feed is not counted.
    EXPECT_TRUE(FastLutrix(atBound).read(false).has_value());

    // A sparse file that declares 256 points: 1 GiB long, almost all of it a hole.
    const auto sparse = dir.write("sparse.cube", "LUT_3D_SIZE 256\n0 0 0\n");
    // The new length would give 64 bytes to each of the 16777216 lines, ample for 0 0 0 and a line
    // feed. The length alone is thus no ground for refusal. The cast comes before the shift so
    // that the shift is done in the wider type.
    std::filesystem::resize_file(sparse, std::uintmax_t(1) << 30);
    const auto result = FastLutrix(sparse).read(false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ReadErrorCode::tooFewEntries);
    EXPECT_NE(result.error().detail.find("cannot hold 16777216 data lines"), std::string::npos) << result.error().detail;
}

// Header-only mode passes on what the header declares, even a size that full mode refuses. A
// missing size is nullopt, which differs from a declared 0.
TEST(FastLutrix, HeaderOnlyReadsNoData)
{
    lutrix::test::TempDir dir;
    const auto base = FastLutrix(dir.write("base.cube", kBaseText)).parse(true);
    ASSERT_TRUE(base);
    Parts parts;
    parts.values.clear();
    EXPECT_EQ(*base, parts.cube());

    // Without a size: a header here, nothing in full mode.
    const auto noSize = dir.write("nosize.cube", replaced(kBaseText, "LUT_3D_SIZE 2\n", ""));
    const auto header = FastLutrix(noSize).parse(true);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size3D(), std::nullopt);
    EXPECT_TRUE(header->values().empty());
    EXPECT_FALSE(FastLutrix(noSize).parse(false));

    // A size far beyond the limit, or of 0, is still reported by the header.
    const auto huge = FastLutrix(dir.write("huge.cube", "LUT_3D_SIZE 99999999\n")).parse(true);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size3D(), 99999999u);
    const auto zero = FastLutrix(dir.write("zero.cube", "LUT_3D_SIZE 0\n")).parse(true);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->size3D(), 0u);
}

// Making a FastLutrix from a missing path does not fail by itself; the error comes from read, and
// parse gives an empty result.
TEST(FastLutrix, FileThatCannotBeReadGivesNoCube)
{
    lutrix::test::TempDir dir;
    const auto missing = FastLutrix(dir.path() / "missing.cube");
    EXPECT_FALSE(missing.parse(true));
    ASSERT_FALSE(missing.read(false));
    EXPECT_EQ(missing.read(false).error().message(),
              "The file cannot be opened: " + (dir.path() / "missing.cube").string());

    // A folder is no file to read; the process's memory file is one whose first read fails.
    const auto folder = FastLutrix(dir.path()).read(true);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ReadErrorCode::notAFile);
    const auto unreadable = FastLutrix("/proc/self/mem").read(true);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().code, ReadErrorCode::readFailed);
}

TEST(FastLutrix, BulkReaderEntryPoints)
{
    lutrix::test::TempDir dir;
    const auto file = dir.write("base.cube", kBaseText);
    const Parts parts;

    // Alpha is preset to 1 because the parser writes just red, green and blue.
    std::vector<RGB> values(8, RGB(0, 0, 0, 1));
    EXPECT_TRUE(lutrix::CubeDataParser::parseFile(file, 8, values));
    EXPECT_EQ(values, parts.values);

    // Storage too small or a negative count: refused without reading.
    std::vector<RGB> small(7, RGB(9, 9, 9, 9));
    EXPECT_FALSE(lutrix::CubeDataParser::parseFile(file, 8, small));
    EXPECT_EQ(small, std::vector<RGB>(7, RGB(9, 9, 9, 9)));
    EXPECT_FALSE(lutrix::CubeDataParser::parseFile(file, -1, values));
    // Zero expected: true at once.
    EXPECT_TRUE(lutrix::CubeDataParser::parseFile(file, 0, {}));
    // The file has to open even when nothing is expected, so a missing one gives false.
    EXPECT_FALSE(lutrix::CubeDataParser::parseFile(dir.path() / "missing.cube", 0, {}));

    // A counting line with a value that is not finite ends the read with false.
    const auto withNaN = dir.write("nan.cube", replaced(kBaseText, "0.0 1.0 1.0", "0.0 nan 1.0"));
    // The changed line is the seventh entry. Asking for 8 reaches it and fails, while asking for 6
    // stops before it and succeeds.
    EXPECT_FALSE(lutrix::CubeDataParser::parseFile(withNaN, 8, values));
    EXPECT_TRUE(lutrix::CubeDataParser::parseFile(withNaN, 6, values));

    // Fewer expected than present: the rest is not read; alpha is never written.
    float floats[4 * 3];
    // An entry takes four floats, so three entries fill 12. The 7s show whether the alpha places
    // were written to.
    std::fill(std::begin(floats), std::end(floats), 7.0f);
    EXPECT_TRUE(lutrix::parseLUTFile(file.c_str(), 3, floats));
    const float want[] = {0, 0, 0, 7, 1, 0, 0, 7, 0, 1, 0, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(floats[i], want[i]) << i;
}

// Files of megabytes are read whole with their lines split over threads: whatever
// falls at the cuts between the threads' stretches (a line not finite, a line too
// long to count, header lines, a last line without its line feed, lines beyond the
// count), the counts, values and the line reported are those of the streaming scan.
TEST(FastLutrix, FilesReadWholeOverThreadsScanAsTheStreamDoes)
{
    lutrix::test::TempDir dir;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> digits(0, 999999);
    // Digits are not padded, so 42 gives 0.42 and the lines differ in length. The third number is
    // 0 or 1.
    const auto dataLine = [&] {
        return "0." + std::to_string(digits(random)) + " 0." + std::to_string(digits(random)) + " " +
               std::to_string(digits(random) % 2) + "\n";
    };
    const auto body = [&](int lines) {
        std::string text = "TITLE \"big\"\nLUT_3D_SIZE 65\n";
        for (int i = 0; i < lines; ++i)
            text += i % 5000 == 17 ? "# a comment line\n" : dataLine();
        return text;
    };
    const std::string base = body(300'000);  // about 5.5 MB
    const std::string middle = base.substr(0, base.size() / 2);
    // Offset just past the last line feed in the first half, so inserted text gets a line of its
    // own and splits none.
    const std::size_t middleLine = middle.rfind('\n') + 1;
    const struct {
        const char *name;
        std::string text;
        std::int64_t expected;
    } cases[] = {
        {"plain", base, 274'625},
        {"more expected than present", base, 400'000},
        {"no last line feed", base.substr(0, base.size() - 1), 400'000},
        {"not finite halfway", base.substr(0, middleLine) + "0.5 nan 0.5\n" + base.substr(middleLine), 300'000},
        {"not finite after the count", base + "inf 0 0\n", 274'625},
        {"a line too long to count halfway",
         base.substr(0, middleLine) + "0.5 0.5 0.5" + std::string(70'000, ' ') + "\n" + base.substr(middleLine),
         300'000},
        {"blank lines and carriage returns", std::string(3'000'000, '\n') + "0.1 0.2 0.3\r\n" + base, 300'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.write("big.cube", c.text);
        ASSERT_GE(c.text.size(), std::size_t(1) << 20);
        // Both arrays start as -1, so places neither scan writes, such as the tail when 400,000
        // are expected, compare equal, and a stray write shows.
        std::vector<float> streamed(4 * std::size_t(c.expected), -1.0f), whole(streamed);
        // Two separate opens have two file positions. A duplicated descriptor would share one, and
        // the second scan would start where the first stopped.
        const int a = ::open(file.c_str(), O_RDONLY), b = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        const auto reference = lutrix::detail::scanDataLines(a, c.expected, streamed.data());
        const auto scan = lutrix::detail::scanDataLinesWhole(b, c.text.size(), c.expected, whole.data());
        ::close(a);
        ::close(b);
        EXPECT_EQ(scan.count, reference.count);
        EXPECT_EQ(scan.readFailed, reference.readFailed);
        EXPECT_EQ(scan.nonFiniteLine, reference.nonFiniteLine);
        EXPECT_EQ(scan.nonFiniteText, reference.nonFiniteText);
        EXPECT_TRUE(streamed == whole) << "the values differ";
    }
    // What the readers answer for such a file, through the public reader.
    const auto file = dir.write("big.cube", base.substr(0, middleLine) + "0.5 nan 0.5\n" + base.substr(middleLine));
    // The bad line lies about halfway, well before the 274,625 entries that size 65 needs, so a
    // full read has to meet it.
    const auto cube = lutrix::FastLutrix(file).read(false);
    ASSERT_FALSE(cube);
    EXPECT_EQ(cube.error().code, lutrix::ReadErrorCode::nonFiniteValue);
    const auto lineNumber = std::count(middle.begin(), middle.begin() + std::ptrdiff_t(middleLine), '\n') + 1;
    EXPECT_NE(cube.error().detail.find("line " + std::to_string(lineNumber)), std::string::npos) << cube.error().detail;
}

TEST(FastLutrix, LineHelpers)
{
    float v[3] = {};
    EXPECT_TRUE(lutrix::parseRGBLine("0.5 -1 2e1\n", v));
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], -1.0f);
    EXPECT_EQ(v[2], 20.0f);
    // Leading blanks and tabs are accepted here, although a full read does not count an indented
    // line as an entry. A fourth number is ignored.
    EXPECT_TRUE(lutrix::parseRGBLine(" \t1\t2\t3 4", v));
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_FALSE(lutrix::parseRGBLine("1 2", v));
    EXPECT_FALSE(lutrix::parseRGBLine("1,2,3", v));
    EXPECT_FALSE(lutrix::parseRGBLine("", v));

    EXPECT_TRUE(lutrix::hasPrefix("#INPUT_COLOR_SPACE x", "#INPUT"));
    EXPECT_TRUE(lutrix::hasPrefix("abc", ""));
    EXPECT_FALSE(lutrix::hasPrefix("#IN", "#INPUT"));
    EXPECT_FALSE(lutrix::hasPrefix("#input", "#INPUT"));
}
