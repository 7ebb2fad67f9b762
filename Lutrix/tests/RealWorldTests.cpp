// Tables in the style grading tools export: the committed 33-point film look, a
// 65-point one generated here, and hand-made broken files.
#include <Lutrix/FastLutrix.h>
#include <Lutrix/Lutrix.h>

#include "CubeGenerator.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using lutrix::Cube;
using lutrix::FastLutrix;
using lutrix::Lutrix;
using lutrix::ReadErrorCode;
using lutrix::RGB;

namespace {

// Six written decimals round by at most 5e-7; the float holding them adds at most 3e-8.
constexpr double kTolerance = 5.3e-7;

// Every entry matches the look at its grid point, red changing fastest.
void expectFilmLook(const Cube &cube, int size)
{
    // The size and the count are checked first because the loops index by them. ASSERT only leaves
    // this helper, so the calling test goes on after a failure.
    ASSERT_EQ(cube.size3D(), static_cast<std::uint64_t>(size));
    ASSERT_EQ(cube.values().size(), static_cast<std::size_t>(size) * size * size);
    // The grid runs from 0 to 1 with both ends included: 33 points give a step of 1/32 = 0.03125.
    // The size has to be at least 2, or this divides by zero.
    const double step = 1.0 / (size - 1);
    // At most five mismatches are printed, so a wrong table does not flood the log. The count is
    // tested by the blue loop only, so the current blue plane is still walked to its end.
    int failures = 0;
    for (int b = 0; b < size && failures < 5; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r) {
                // Red is the innermost index. With 33 points, r = 2, g = 1, b = 0 gives (0 * 33 +
                // 1) * 33 + 2 = entry 35.
                const RGB &entry = cube.values()[static_cast<std::size_t>((b * size + g) * size + r)];
                const auto want = lutrix::tools::filmLook(r * step, g * step, b * step);
                const double got[3] = {entry.red(), entry.green(), entry.blue()};
                for (int c = 0; c < 3; ++c)
                    if (std::fabs(got[c] - want[static_cast<std::size_t>(c)]) > kTolerance && ++failures <= 5)
                        ADD_FAILURE() << "entry (" << r << ", " << g << ", " << b << ") channel " << c << ": "
                                      << got[c] << " instead of " << want[static_cast<std::size_t>(c)];
                // The generated lines hold three numbers, so alpha has to come from the reader, as
                // 1.
                EXPECT_EQ(entry.alpha(), 1.0f);
            }
}

// Lutrix drops comments and FastLutrix keeps them, so a cube of the latter is stripped before the
// two are compared. The cube is taken by value, which leaves the caller's own unchanged.
Cube withoutComments(Cube cube)
{
    cube.comments().clear();
    return cube;
}

}  // namespace

// FastLutrix is checked against the formula and the header, then Lutrix against FastLutrix, so the
// second reader needs no checks of its own.
TEST(RealWorld, FilmLook33ReadsTheSameWithBothReaders)
{
    const auto file = lutrix::test::fixture("film33.cube");
    const auto fast = FastLutrix(file).read(false);
    ASSERT_TRUE(fast) << fast.error().message();
    expectFilmLook(*fast, 33);
    EXPECT_EQ(fast->title(), "Vantor Film 33");
    EXPECT_EQ(fast->comments(), (std::vector<std::string>{"Created by Vantor Capture test tools", "Film look, 33-point"}));
    EXPECT_EQ(fast->domainMin(), RGB(0, 0, 0));
    EXPECT_EQ(fast->domainMax(), RGB(1, 1, 1));

    const auto tolerant = Lutrix::fromFileURL(file).parse();
    ASSERT_TRUE(tolerant);
    EXPECT_EQ(*tolerant, withoutComments(*fast));

    // Grid corners: black stays near black, white near white, in file order.
    const auto &values = fast->values();
    // The look maps black to 0.025 and white to about 0.975 in red, so these bounds also catch a
    // table read in reverse.
    EXPECT_LT(values.front().red(), 0.05f);
    EXPECT_GT(values.back().red(), 0.9f);
}

// The comparison is exact, with no tolerance: string() has to write enough digits for each float
// to come back unchanged through both readers.
TEST(RealWorld, WriterTextReadsBackToAnEqualCube)
{
    const auto fast = FastLutrix(lutrix::test::fixture("film33.cube")).parse(false);
    ASSERT_TRUE(fast);
    const Cube cube = withoutComments(*fast);
    const std::string text = cube.string();

    const auto fromString = Lutrix::fromString(text).parse();
    ASSERT_TRUE(fromString);
    EXPECT_EQ(*fromString, cube);

    lutrix::test::TempDir dir;
    const auto written = dir.write("written.cube", text);
    const auto fastBack = FastLutrix(written).parse(false);
    ASSERT_TRUE(fastBack);
    EXPECT_EQ(*fastBack, cube);
}

// 65 points make 65 * 65 * 65 = 274625 entries, written to a temporary folder on each run instead
// of being kept as a fixture.
TEST(RealWorld, FilmLook65GeneratedHere)
{
    lutrix::test::TempDir dir;
    const auto file = dir.write("film65.cube", lutrix::tools::filmLookCubeText(65));
    const auto fast = FastLutrix(file).read(false);
    ASSERT_TRUE(fast) << fast.error().message();
    expectFilmLook(*fast, 65);
    const auto tolerant = Lutrix::fromFileURL(file).parse();
    ASSERT_TRUE(tolerant);
    EXPECT_EQ(*tolerant, withoutComments(*fast));
}

// Runs both readers over the same damaged files, since they differ on purpose: FastLutrix refuses
// a table with missing entries, while Lutrix returns what it could read.
TEST(RealWorld, BrokenFiles)
{
    struct Row {
        const char *file;
        // FastLutrix: the error, or the entry count of its table.
        std::optional<ReadErrorCode> fastError;
        std::string fastMessage;
        // Lutrix: the size and entry count of its table, or its error.
        std::optional<std::uint64_t> size;
        // Not compared when tolerantError is set, as there is no table then.
        std::size_t entries;
        std::optional<ReadErrorCode> tolerantError = std::nullopt;
    };
    // Size 2 asks for 2 * 2 * 2 = 8 entries. In negative-first.cube FastLutrix finds 7 of them and
    // refuses, where Lutrix takes all 8. In tabs.cube Lutrix gives a cube with neither size nor
    // entries. In invalid-utf8.cube it has the size when the bad line ends its parse, but no entry
    // yet.
    const Row rows[] = {
        {"truncated.cube", ReadErrorCode::tooFewEntries,
         "The file has fewer data lines than LUT_3D_SIZE requires: found 5 of 8", 2, 5},
        {"huge-size.cube", ReadErrorCode::sizeTooLarge, "LUT_3D_SIZE is larger than 256: line 2: LUT_3D_SIZE 99999999",
         std::nullopt, 0, ReadErrorCode::sizeTooLarge},
        {"negative-first.cube", ReadErrorCode::tooFewEntries,
         "The file has fewer data lines than LUT_3D_SIZE requires: found 7 of 8", 2, 8},
        {"crlf.cube", std::nullopt, "", 2, 8},
        {"tabs.cube", ReadErrorCode::missingSize, "The header has no LUT_3D_SIZE line", std::nullopt, 0},
        {"invalid-utf8.cube", std::nullopt, "", 2, 0},
    };
    for (const Row &row : rows) {
        const auto file = lutrix::test::fixture(std::string("broken/") + row.file);
        const auto fast = FastLutrix(file).read(false);
        if (row.fastError) {
            ASSERT_FALSE(fast) << row.file;
            EXPECT_EQ(fast.error().code, *row.fastError) << row.file;
            EXPECT_EQ(fast.error().message(), row.fastMessage) << row.file;
        } else {
            ASSERT_TRUE(fast) << row.file << ": " << fast.error().message();
            // The files FastLutrix accepts all have size 2, hence the fixed 8.
            EXPECT_EQ(fast->values().size(), 8u) << row.file;
        }
        const auto tolerant = Lutrix::fromFileURL(file).read();
        if (row.tolerantError) {
            ASSERT_FALSE(tolerant) << row.file;
            EXPECT_EQ(tolerant.error().code, *row.tolerantError) << row.file;
            // A refused file has no cube, so the size and entry checks below have to be skipped.
            continue;
        }
        ASSERT_TRUE(tolerant) << row.file << ": " << tolerant.error().message();
        EXPECT_EQ(tolerant->size3D(), row.size) << row.file;
        EXPECT_EQ(tolerant->values().size(), row.entries) << row.file;
    }

    // The CR LF file reads like its LF twin; the Latin-1 title stops the header pass
    // (no title) but not the bulk reader.
    const auto crlf = FastLutrix(lutrix::test::fixture("broken/crlf.cube")).parse(false);
    // These checks dereference the cube, so a failed read has to end the test here.
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->title(), "CRLF");
    EXPECT_EQ(crlf->comments(), std::vector<std::string>{"Windows line ends"});
    EXPECT_EQ(crlf->domainMax(), RGB(1, 1, 1));
    EXPECT_EQ(crlf->values().back(), RGB(1, 1, 1));
    const auto latin1 = FastLutrix(lutrix::test::fixture("broken/invalid-utf8.cube")).parse(false);
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->title(), std::nullopt);
    // Entry 1 is the first step in red, which shows that the data starts at the right line despite
    // the unread title.
    EXPECT_EQ(latin1->values()[1], RGB(1, 0, 0));
}
