/*
 * Runs edited copies of one small base table through Lutrix, as a string, as a file or both, and
 * compares the cube or the error with what the edit should give. For text that is accepted, rows()
 * pairs the edit with a matching change to a Parts, from which expected() builds the cube. For
 * input that is refused, read() has to give the error code, and parse() gives no cube. Files are
 * written to a TempDir local to the test, so they are gone when it ends.
 */
#include <Lutrix/Lutrix.h>

#include "BaseCube.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

using lutrix::Cube;
using lutrix::Lutrix;
using lutrix::RGB;
using lutrix::test::kBaseText;
using lutrix::test::Parts;
using lutrix::test::replaced;

namespace {

// One accepted text and its result. A null `change` means that the edit makes no difference to the
// cube, apart from the comments that expected() clears.
struct Row {
    const char *name;
    std::string text;
    std::function<void(Parts &)> change;  // from the base table to the expected one
};

// This reader keeps no comments.
Cube expected(const Row &row)
{
    Parts parts;
    parts.comments.clear();
    // Calling an empty std::function throws std::bad_function_call, so the rows with nullptr have
    // to skip the call.
    if (row.change)
        row.change(parts);
    return parts.cube();
}

// Each row makes one edit, so a failure points to one rule of the reader. Entries are counted from
// 0 with red changing fastest: "1.0 0.0 0.0" is entry 1 and "0.0 0.0 1.0" entry 4.
std::vector<Row> rows()
{
    // A line that is not three numbers is skipped and the reading goes on, so the later entries
    // move up: dropEntry(1) expects 7 entries, with the old entry 2 now at index 1. The index is
    // captured by value because the returned function outlives this call.
    const auto dropEntry = [](std::size_t index) {
        return [index](Parts &p) { p.values.erase(p.values.begin() + static_cast<std::ptrdiff_t>(index)); };
    };
    const auto setEntry = [](std::size_t index, RGB rgb) {
        return [index, rgb](Parts &p) { p.values[index] = rgb; };
    };
    // The last line is "1.0 1.0 0.5" and a line feed, so cutting 5 bytes leaves "1.0 1.0", two
    // numbers, and entry 7 is lost. The search text for the negative first value begins with the
    // end of the line before, because DOMAIN_MIN holds "0.0 0.0 0.0" as well.
    return {
        {"base text", kBaseText, nullptr},
        {"CR LF line ends", lutrix::test::withCRLF(kBaseText), nullptr},
        {"no final line feed", kBaseText.substr(0, kBaseText.size() - 1), nullptr},
        {"byte-order mark", replaced(kBaseText, "# Base look\n", "\xEF\xBB\xBF"), nullptr},
        {"blank lines", replaced(kBaseText, "LUT_3D_SIZE 2\n", "\n\nLUT_3D_SIZE 2\n\n"), nullptr},
        {"stray CR inside a line", replaced(kBaseText, "1.0 0.0 0.0", "1.0 0.0\r 0.0"), nullptr},
        {"truncated in the last line", kBaseText.substr(0, kBaseText.size() - 5), dropEntry(7)},
        {"truncated after six entries", kBaseText.substr(0, kBaseText.find("0.0 1.0 1.0")), [](Parts &p) {
             // The text is cut right before entry 6, so entries 0 to 5 stay. Fewer entries than
             // the size asks for is no error with this reader.
             p.values.erase(p.values.begin() + 6, p.values.end());
         }},
        {"tab-separated entry", replaced(kBaseText, "1.0 0.0 0.0", "1.0\t0.0\t0.0"), dropEntry(1)},
        {"tab before an entry", replaced(kBaseText, "1.0 0.0 0.0", "\t1.0 0.0 0.0"), dropEntry(1)},
        {"comma-separated entry", replaced(kBaseText, "1.0 0.0 0.0", "1.0,0.0,0.0"), dropEntry(1)},
        {"comma decimal", replaced(kBaseText, "1.0 0.0 0.0", "1,0 0,0 0,0"), dropEntry(1)},
        {"text after a number", replaced(kBaseText, "1.0 0.0 0.0", "1.0 0.0 0.0x"), dropEntry(1)},
        {"two numbers", replaced(kBaseText, "1.0 0.0 0.0", "1.0 0.0"), dropEntry(1)},
        {"negative first value", replaced(kBaseText, "1.0\n0.0 0.0 0.0\n", "1.0\n-0.5 0.0 0.0\n"), setEntry(0, RGB(-0.5f, 0, 0))},
        {"indented entry", replaced(kBaseText, "1.0 0.0 0.0", "   1.0 0.0 0.0"), nullptr},
        {"double blanks", replaced(kBaseText, "1.0 0.0 0.0", "1.0  0.0  0.0"), nullptr},
        {"fourth number ignored", replaced(kBaseText, "1.0 0.0 0.0", "0.1 0.2 0.3 0.4"), setEntry(1, RGB(0.1f, 0.2f, 0.3f))},
        {"signs and exponent", replaced(kBaseText, "1.0 0.0 0.0", "+1 -2e-1 1e-05"), setEntry(1, RGB(1, -0.2f, 1e-5f))},
        {"hexadecimal float", replaced(kBaseText, "1.0 0.0 0.0", "0x1p-1 0X.8P1 -0x10"), setEntry(1, RGB(0.5f, 1, -16))},
        {"underflow", replaced(kBaseText, "1.0 0.0 0.0", "1e-50 -1e-50 1e-40"), setEntry(1, RGB(0, -0.0f, 1e-40f))},
        {"invalid UTF-8 line ends the parse", replaced(kBaseText, "0.0 0.0 1.0", "0.0 0.0 1.0 \xFF"), [](Parts &p) {
             // Entries 0 to 3 were read before the bad line and are kept. Entries 5 to 7 are well
             // formed but come after it, so they are lost along with entry 4.
             p.values.erase(p.values.begin() + 4, p.values.end());
         }},
        {"keyword after the data", kBaseText + "LUT_3D_SIZE 4\n", [](Parts &p) { p.size3D = 4; }},
        {"size with plus sign", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE +2"), nullptr},
        {"size not a number", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE abc"), [](Parts &p) {
             // Only the size goes missing; the 8 entries stay. The size and the entry count are
             // not checked against each other, which is also why sizes of 1, 4 and 256 pass with 8
             // entries.
             p.size3D.reset();
         }},
        {"size negative", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE -5"), [](Parts &p) { p.size3D.reset(); }},
        {"size of 256", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 256"), [](Parts &p) { p.size3D = 256; }},
        {"size of 1", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 1"), [](Parts &p) { p.size3D = 1; }},
        {"size separated by a tab", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE\t2"), [](Parts &p) {
             // A blank has to follow the keyword. With a tab the line sets no size, and no other
             // line of the text does.
             p.size3D.reset();
         }},
        {"later bad size clears it", kBaseText + "LUT_3D_SIZE abc\n", [](Parts &p) { p.size3D.reset(); }},
        {"indented size", replaced(kBaseText, "LUT_3D_SIZE 2", "  LUT_3D_SIZE 2"), [](Parts &p) { p.size3D.reset(); }},
        {"lower-case keyword", replaced(kBaseText, "LUT_3D_SIZE 2", "lut_3d_size 2"), [](Parts &p) {
             // Keywords are matched by case.
             p.size3D.reset();
         }},
        {"two-number domain", replaced(kBaseText, "DOMAIN_MIN 0.0 0.0 0.0", "DOMAIN_MIN 0 0"), [](Parts &p) {
             // A domain needs three numbers. With two it is left unset rather than filled up or
             // given a default.
             p.domainMin.reset();
         }},
        {"later bad domain clears it", kBaseText + "DOMAIN_MIN 0 0\n", [](Parts &p) { p.domainMin.reset(); }},
        {"four-number domain", replaced(kBaseText, "DOMAIN_MAX 1.0 1.0 1.0", "DOMAIN_MAX  2 3 4 5"), [](Parts &p) {
             // The numbers after the third are dropped, so 5 is ignored, and the second blank
             // after the keyword does no harm.
             p.domainMax = RGB(2, 3, 4);
         }},
        {"title without quotes", replaced(kBaseText, "TITLE \"Base\"", "TITLE My Look"), [](Parts &p) {
             // The title rows fit one rule: split the line at its quotes and take the last piece
             // that is not empty. Without quotes the whole line is that piece, keyword included.
             p.title = "TITLE My Look";
         }},
        {"text after the title", replaced(kBaseText, "TITLE \"Base\"", "TITLE \"Base\" v2"), [](Parts &p) {
             // Split at the quotes, the line gives "TITLE ", "Base" and " v2", and the last piece
             // wins with its leading blank. For the empty title only "TITLE " is not empty.
             p.title = " v2";
         }},
        {"empty title", replaced(kBaseText, "TITLE \"Base\"", "TITLE \"\""), [](Parts &p) { p.title = "TITLE "; }},
        {"empty text", "", [](Parts &p) { p = Parts{std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {}}; }},
    };
}

}  // namespace

// Both sources have to give the same cube for each row. The string goes through parse() and the
// file through read(), so both calls are covered and a failing file can print its error.
TEST(Lutrix, TableFromStringAndFromFile)
{
    lutrix::test::TempDir dir;
    for (const Row &row : rows()) {
        const Cube want = expected(row);
        const auto fromString = Lutrix::fromString(row.text).parse();
        // ASSERT leaves the test at the first row without a cube, since the next line dereferences
        // it; the rows after it are then not run.
        ASSERT_TRUE(fromString) << row.name;
        EXPECT_EQ(*fromString, want) << row.name << "\n" << fromString->string();

        const auto file = dir.write("row.cube", row.text);
        const auto fromFile = Lutrix::fromFileURL(file).read();
        ASSERT_TRUE(fromFile) << row.name << ": " << fromFile.error().message();
        EXPECT_EQ(*fromFile, want) << row.name << "\n" << fromFile->string();
    }
}

// The shaper stands once before and once after the 3-D table, because the refusal must not depend
// on whether entries have been read yet.
TEST(Lutrix, AShaperTableIsRefusedRatherThanMixedIntoTheEntries)
{
    lutrix::test::TempDir dir;
    // Its six lines look just like 3-D entries. A reader that merely skipped the unknown keyword
    // would return 6 + 8 = 14 entries.
    const std::string shaper = "LUT_1D_SIZE 6\n0 0 0\n0.2 0.2 0.2\n0.4 0.4 0.4\n0.6 0.6 0.6\n0.8 0.8 0.8\n1 1 1\n";
    for (const std::string &text : {shaper + kBaseText, kBaseText + shaper}) {
        const auto fromString = Lutrix::fromString(text).read();
        ASSERT_FALSE(fromString);
        EXPECT_EQ(fromString.error().code, lutrix::ReadErrorCode::shaperTable);
        // The message is the fixed text of the code, a colon and the detail, which here is the
        // offending line without a line number.
        EXPECT_EQ(fromString.error().message(),
                  "Files with a 1-D shaper table (LUT_1D_SIZE) are not supported: LUT_1D_SIZE 6");
        const auto fromFile = Lutrix::fromFileURL(dir.write("shaper.cube", text)).read();
        ASSERT_FALSE(fromFile);
        EXPECT_EQ(fromFile.error().code, lutrix::ReadErrorCode::shaperTable);
        EXPECT_FALSE(Lutrix::fromString(text).parse());
    }
}

TEST(Lutrix, AFileLineOverTheBoundIsRefused)
{
    lutrix::test::TempDir dir;
    // The base text ends with a line feed, so the 204800 digits form a line of their own that
    // never ends. The table before it is complete, and still no part of it is returned.
    const auto file = dir.write("long.cube", kBaseText + std::string(200 * 1024, '7'));
    const auto result = Lutrix::fromFileURL(file).read();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, lutrix::ReadErrorCode::lineTooLong);
}

// A table holds finite numbers and a size of 1 to 256: anything else is refused,
// naming the line, wherever it stands.
TEST(Lutrix, ValuesThatAreNotFiniteAndSizesOutOfBoundsAreRefusedNamingTheLine)
{
    using lutrix::ReadErrorCode;
    // One refused text with the code and the exact detail expected: the line number, counted from
    // 1, and the text of that line.
    struct Refusal {
        const char *name;
        std::string text;
        ReadErrorCode code;
        std::string detail;
    };
    const std::string entry = "1.0 0.0 0.0";  // line 7 of the base text
    const Refusal refusals[] = {
        {"NaN", replaced(kBaseText, entry, "nan -nan NaN(123)"), ReadErrorCode::nonFiniteValue, "line 7: nan -nan NaN(123)"},
        {"NaN in the last entry", replaced(kBaseText, "1.0 1.0 0.5", "1.0 1.0 nan"), ReadErrorCode::nonFiniteValue,
         "line 13: 1.0 1.0 nan"},
        {"infinity", replaced(kBaseText, entry, "0.5 -Infinity 0.5"), ReadErrorCode::nonFiniteValue,
         "line 7: 0.5 -Infinity 0.5"},
        {"overflow to infinity", replaced(kBaseText, entry, "1e39 0 0"), ReadErrorCode::nonFiniteValue, "line 7: 1e39 0 0"},
        {"hexadecimal overflow", replaced(kBaseText, entry, "0 0 -0x1p200"), ReadErrorCode::nonFiniteValue,
         "line 7: 0 0 -0x1p200"},
        {"NaN with CR LF line ends", lutrix::test::withCRLF(replaced(kBaseText, entry, "nan 0 0")),
         ReadErrorCode::nonFiniteValue, "line 7: nan 0 0"},
        {"NaN in a domain", replaced(kBaseText, "DOMAIN_MIN 0.0 0.0 0.0", "DOMAIN_MIN 0 nan 0"),
         ReadErrorCode::nonFiniteValue, "line 4: DOMAIN_MIN 0 nan 0"},
        {"size of 0", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 0"), ReadErrorCode::sizeZero, "line 3: LUT_3D_SIZE 0"},
        {"size of 0 after the data", kBaseText + "LUT_3D_SIZE 0\n", ReadErrorCode::sizeZero, "line 14: LUT_3D_SIZE 0"},
        {"size of 257", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 257"), ReadErrorCode::sizeTooLarge,
         "line 3: LUT_3D_SIZE 257"},
        {"size of 99999999", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 99999999"), ReadErrorCode::sizeTooLarge,
         "line 3: LUT_3D_SIZE 99999999"},
        {"size beyond 64 bits", replaced(kBaseText, "LUT_3D_SIZE 2", "LUT_3D_SIZE 18446744073709551616"),
         ReadErrorCode::sizeTooLarge, "line 3: LUT_3D_SIZE 18446744073709551616"},
        {"a long line is shown cut", replaced(kBaseText, entry, "nan 0 0 " + std::string(200, 'x')),
         ReadErrorCode::nonFiniteValue, "line 7: nan 0 0 " + std::string(72, 'x')},
    };
    lutrix::test::TempDir dir;
    for (const Refusal &refusal : refusals) {
        // Adds the row's name to the failures in this pass of the loop, which the checks below do
        // not print themselves.
        SCOPED_TRACE(refusal.name);
        const auto fromString = Lutrix::fromString(refusal.text).read();
        const auto fromFile = Lutrix::fromFileURL(dir.write("refused.cube", refusal.text)).read();
        // Pointers let one loop check both results without copying their cubes.
        for (const auto *result : {&fromString, &fromFile}) {
            // The streamed part is evaluated only when the check fails, that is when there is a
            // cube to print.
            ASSERT_FALSE(*result) << (*result)->string();
            EXPECT_EQ(result->error().code, refusal.code);
            EXPECT_EQ(result->error().detail, refusal.detail);
        }
        EXPECT_FALSE(Lutrix::fromString(refusal.text).parse());
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((lutrix::ReadError{ReadErrorCode::nonFiniteValue, "line 7: nan 0 0"}.message()),
              "A value of the file is not a finite number: line 7: nan 0 0");
    EXPECT_EQ(lutrix::text(ReadErrorCode::sizeZero), "LUT_3D_SIZE is 0");
}

// Three failures are kept apart: a path that does not open, a file that opens but cannot be read,
// and a path that is no regular file. Each message ends with the path.
TEST(Lutrix, FileThatCannotBeReadGivesNoCube)
{
    lutrix::test::TempDir dir;
    const auto missing = Lutrix::fromFileURL(dir.path() / "missing.cube").read();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, lutrix::ReadErrorCode::cannotOpen);
    EXPECT_EQ(missing.error().message(), "The file cannot be opened: " + (dir.path() / "missing.cube").string());
    EXPECT_FALSE(Lutrix::fromFileURL(dir.path() / "missing.cube").parse());

    // A file whose reading fails gives no cube rather than an empty one.
    const auto unreadable = Lutrix::fromFileURL("/proc/self/mem").read();
    // On Linux this path counts as a regular file and opens, but reading at offset 0 fails because
    // nothing is mapped there. That reaches the read error without a damaged disk.
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().code, lutrix::ReadErrorCode::readFailed);
    EXPECT_EQ(unreadable.error().message(), "The file could not be read to its end: /proc/self/mem");
    // A folder is no file.
    const auto folder = Lutrix::fromFileURL(dir.path()).read();
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "The path is not a regular file: " + dir.path().string());
}

// parse() is const and has to start from the beginning each time; a reading position kept between
// calls would leave the second cube short.
TEST(Lutrix, ParseCanBeRepeated)
{
    lutrix::test::TempDir dir;
    const auto file = dir.write("base.cube", kBaseText);
    const Lutrix lutrix = Lutrix::fromFileURL(file);
    const auto first = lutrix.parse();
    const auto second = lutrix.parse();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}
