/*
 * Checks colour space tags kept as comments in .cube files: reading them from a parsed cube,
 * rewriting them in place and passing them along with a loaded texture. setCommentTag edits the
 * file text, and the tests confirm its result either byte for byte or by parsing the file again.
 * The header ends at the first data line, which decides what counts as a tag when reading and
 * where a new one is inserted.
 */
#include <App/LutLibrary/LUTColorSpaceTags.h>

#include "LutTestSupport.h"

#include <Lutrix/FastLutrix.h>
#include <Platform/GPU/Resources.h>

#include <thread>

namespace {

using lut_test::readFile;
using lut_test::smallCube;
using lut_test::writeFile;
using patinor::PixelBufferColorSpace;

class ColorSpaceTags : public lut_test::TempLibrary {};

TEST_F(ColorSpaceTags, FirstTagCommentDecides)
{
    struct Case {
        const char *file;
        std::optional<PixelBufferColorSpace> input;
        std::optional<PixelBufferColorSpace> output;
    };
    // The first comment with the tag name decides even when its value isn't recognised: "2-2-2"
    // followed by "1-1-1" gives nothing, not Rec. 709. Spaces after "#" and around the value are
    // accepted, but the tag name is case-sensitive.
    const Case cases[] = {
        {"#INPUT_COLOR_SPACE 9-2-9\n# OUTPUT_COLOR_SPACE 1-1-1\n", PixelBufferColorSpace::APPLE_LOG(),
         PixelBufferColorSpace::REC_709()},
        {"# OUTPUT_COLOR_SPACE   12-1-6  \n", std::nullopt, PixelBufferColorSpace::DISPLAY_P3()},
        {"#OUTPUT_COLOR_SPACE Display P3\n", std::nullopt, std::nullopt},
        {"#INPUT_COLOR_SPACE 2-2-2\n#INPUT_COLOR_SPACE 1-1-1\n", std::nullopt, std::nullopt},
        {"#INPUT_COLOR_SPACE 9-18-9\n#INPUT_COLOR_SPACE 1-1-1\n", PixelBufferColorSpace::REC_2020(), std::nullopt},
        {"#input_color_space 1-1-1\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto file = root_ / "t.cube";
        writeFile(file, smallCube(c.file));
        const auto cube = lutrix::FastLutrix(file).parse(true);
        ASSERT_TRUE(cube);
        EXPECT_EQ(app::inputColorSpace(*cube), c.input) << c.file;
        EXPECT_EQ(app::outputColorSpace(*cube), c.output) << c.file;
    }
    // A tag after the first data line is not part of the header.
    const auto late = root_ / "late.cube";
    writeFile(late, smallCube() + "#OUTPUT_COLOR_SPACE 12-1-6\n");
    EXPECT_FALSE(app::outputColorSpace(*lutrix::FastLutrix(late).parse(true)));
}

TEST_F(ColorSpaceTags, RewriteChangesOnlyTagLines)
{
    const auto file = root_ / "Teal.cube";
    // Mixes a CRLF line, tags with and without a space after "#", and an input tag after the data,
    // so that a rewrite touching too much or too little shows up in the byte comparison.
    const std::string original = "# Created by hand\r\nTITLE \"Teal\"\n#INPUT_COLOR_SPACE 1-1-1\n"
                                 "# OUTPUT_COLOR_SPACE 1-1-1\nLUT_3D_SIZE 2\n" +
                                 smallCube().substr(std::string("LUT_3D_SIZE 2\n").size()) +
                                 "#INPUT_COLOR_SPACE 1-1-1\n";
    struct Case {
        const char *tag;
        std::optional<std::string> value;
        std::string expected;
    };
    const std::string data = smallCube().substr(std::string("LUT_3D_SIZE 2\n").size());
    // Setting a value replaces the header tag where it stands and leaves the one after the data
    // alone, whereas removing it takes out both. The replaced output tag loses the space after
    // "#", and the CRLF ending survives in each case.
    const Case cases[] = {
        {"INPUT_COLOR_SPACE", "9-2-9",
         "# Created by hand\r\nTITLE \"Teal\"\n#INPUT_COLOR_SPACE 9-2-9\n# OUTPUT_COLOR_SPACE 1-1-1\nLUT_3D_SIZE 2\n" +
             data + "#INPUT_COLOR_SPACE 1-1-1\n"},
        {"INPUT_COLOR_SPACE", std::nullopt,
         "# Created by hand\r\nTITLE \"Teal\"\n# OUTPUT_COLOR_SPACE 1-1-1\nLUT_3D_SIZE 2\n" + data},
        {"OUTPUT_COLOR_SPACE", "12-1-6",
         "# Created by hand\r\nTITLE \"Teal\"\n#INPUT_COLOR_SPACE 1-1-1\n#OUTPUT_COLOR_SPACE 12-1-6\nLUT_3D_SIZE 2\n" +
             data + "#INPUT_COLOR_SPACE 1-1-1\n"},
    };
    for (const auto &c : cases) {
        // Restores the full text for each case, so no case builds on the previous rewrite.
        writeFile(file, original);
        ASSERT_TRUE(app::setCommentTag(c.tag, c.value, file));
        EXPECT_EQ(readFile(file), c.expected) << c.tag;
        // Nothing left beside the file.
        EXPECT_EQ(lut_test::filesBelow(root_), (std::set<std::string>{"Teal.cube"}));
    }
    // A tag inserted into a file that has none goes before the first data line.
    writeFile(file, smallCube("TITLE \"x\"\n"));
    ASSERT_TRUE(app::setCommentTag("INPUT_COLOR_SPACE", "9-2-9", file));
    // The size line is still header, so the new tag lands below it, directly above the first row
    // of numbers.
    EXPECT_EQ(readFile(file), "TITLE \"x\"\nLUT_3D_SIZE 2\n#INPUT_COLOR_SPACE 9-2-9\n" + data);
    EXPECT_FALSE(app::setCommentTag("INPUT_COLOR_SPACE", "1-1-1", root_ / "missing.cube"));
}

TEST_F(ColorSpaceTags, ConcurrentRewritesOfOneFileAllTakeEffect)
{
    const auto file = root_ / "Both.cube";
    writeFile(file, smallCube());
    // Each thread ends at i = 39: the input writer uses index 39 % 4 = 3, "9-2-9", and the output
    // writer 40 % 4 = 0, "1-1-1". Those are the Apple Log and Rec. 709 values expected at the end.
    const std::string spaces[] = {"1-1-1", "9-18-9", "12-1-6", "9-2-9"};
    std::thread input([&] {
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(app::setCommentTag("INPUT_COLOR_SPACE", spaces[i % 4], file));
    });
    std::thread output([&] {
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(app::setCommentTag("OUTPUT_COLOR_SPACE", spaces[(i + 1) % 4], file));
    });
    // Both writers must finish before the file is parsed, otherwise the values read could come
    // from an earlier round.
    input.join();
    output.join();
    // The last value of each writer is in the file: neither rewrite started from the
    // other's stale copy.
    const auto cube = lutrix::FastLutrix(file).parse(false);
    ASSERT_TRUE(cube);
    EXPECT_EQ(app::inputColorSpace(*cube), PixelBufferColorSpace::APPLE_LOG());
    EXPECT_EQ(app::outputColorSpace(*cube), PixelBufferColorSpace::REC_709());
}

TEST_F(ColorSpaceTags, TextureCarriesTableAndTags)
{
    const auto file = root_ / "Film.cube";
    // The tags go in front of the generated table, where they belong to the header. The argument
    // 17 is the edge length that the texture's width and depth must match.
    writeFile(file, "#INPUT_COLOR_SPACE 9-2-9\n#OUTPUT_COLOR_SPACE 1-1-1\n" + lutrix::tools::filmLookCubeText(17));
    const auto loaded = app::loadLUTTexture(file);
    ASSERT_TRUE(loaded.texture);
    EXPECT_EQ(loaded.texture->width(), 17u);
    EXPECT_EQ(loaded.texture->depth(), 17u);
    EXPECT_EQ(loaded.inputColorSpace, PixelBufferColorSpace::APPLE_LOG());
    EXPECT_EQ(loaded.outputColorSpace, PixelBufferColorSpace::REC_709());

    // No size: no texture and no colour spaces, tags or not.
    const auto noSize = root_ / "NoSize.cube";
    // With no LUT_3D_SIZE line the table has no dimensions. The valid input tag shows that tags
    // aren't returned on their own when no texture can be made.
    writeFile(noSize, "#INPUT_COLOR_SPACE 9-2-9\n0 0 0\n");
    const auto none = app::loadLUTTexture(noSize);
    EXPECT_FALSE(none.texture);
    EXPECT_FALSE(none.inputColorSpace);
    EXPECT_FALSE(none.outputColorSpace);
    EXPECT_FALSE(app::loadLUTTexture(root_ / "missing.cube").texture);
}

}  // namespace
