/*
 * Pins down the in-memory layout of a table entry, the exact text the writer produces, and
 * equality between tables. Several tests send that text through the reader and compare the result
 * with the source, which shows what survives a round trip and what does not. The round trips rely
 * on equality covering all fields, which has a test of its own.
 */
#include <Lutrix/Cube.h>
#include <Lutrix/Lutrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using lutrix::Cube;
using lutrix::RGB;

namespace {

Cube withValues(std::optional<std::uint64_t> size, std::vector<RGB> values)
{
    return Cube(std::nullopt, std::nullopt, std::nullopt, size, {}, std::move(values));
}

}  // namespace

TEST(Cube, EntryIsFourPackedFloatsInOrder)
{
    const std::vector<RGB> values = {RGB(1, 2, 3, 4), RGB(5, 6, 7)};
    // Viewing the entries as a flat float array works only while an entry is exactly four floats
    // without padding. The last expected value is 1 because the second entry leaves out its alpha.
    const auto *floats = reinterpret_cast<const float *>(values.data());
    const float expected[] = {1, 2, 3, 4, 5, 6, 7, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(floats[i], expected[i]) << "float " << i;
}

TEST(Cube, WriterWritesOnlyPresentFieldsInFixedOrder)
{
    // Size 2 would call for 8 entries, yet just two are given and two data lines are expected: the
    // writer does not check the count. The comment and the alpha of 0.25 must not show up in the
    // text.
    const Cube cube(std::string("Look"), RGB(0, 0, 0), RGB(1, 1, 1), 2, {"not written"},
                    {RGB(0.5f, 1, 0, 0.25f), RGB(-0.5f, 0.25f, 2)});
    EXPECT_EQ(cube.string(),
              "TITLE \"Look\"\n"
              "LUT_3D_SIZE 2\n"
              "DOMAIN_MIN 0.0 0.0 0.0\n"
              "DOMAIN_MAX 1.0 1.0 1.0\n"
              "0.5 1.0 0.0\n"
              "-0.5 0.25 2.0\n");

    EXPECT_EQ(Cube().string(), "");
    const Cube sizeOnly = withValues(2, std::vector<RGB>(8, RGB(0, 0, 0)));
    std::string expected = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i)
        expected += "0.0 0.0 0.0\n";
    EXPECT_EQ(sizeOnly.string(), expected);
}

TEST(Cube, WriterNumberText)
{
    struct Row {
        float value;
        const char *text;
    };
    // Whole numbers keep a ".0" and negative zero keeps its sign. The rows also fix where
    // exponents begin: 0.0001 stays plain while 0.00001 becomes 1e-05, and 16777216 stays plain
    // while 16777218 does not.
    const Row rows[] = {
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.5f, "0.5"},
        {-0.5f, "-0.5"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {123.25f, "123.25"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-05"},
        {0.000012345f, "1.2345e-05"},
        {1000000.0f, "1000000.0"},
        {16777216.0f, "16777216.0"},
        {16777218.0f, "1.6777218e+07"},
        {1e20f, "1e+20"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const Row &row : rows) {
        const Cube cube = withValues(std::nullopt, {RGB(row.value, 0, 0)});
        EXPECT_EQ(cube.string(), std::string(row.text) + " 0.0 0.0\n") << row.text;
    }
}

TEST(Cube, WrittenNumbersReadBackExactly)
{
    // Every float class: normal values across the exponent range, subnormals, both zeros.
    std::vector<RGB> values;
    std::uint32_t bits = 0x00000001u;
    for (int i = 0; i < 3000; ++i) {
        float a, b, c;
        // y is x with the sign flipped. The mask for z clears the sign and the lowest exponent
        // bit, so its exponent can never be all ones and z stays finite.
        const std::uint32_t x = bits, y = bits ^ 0x80000000u, z = bits * 2654435761u & 0x7F7FFFFFu;
        std::memcpy(&a, &x, 4);
        std::memcpy(&b, &y, 4);
        std::memcpy(&c, &z, 4);
        values.emplace_back(a, b, c);
        bits = bits * 1664525u + 1013904223u;
        // An all-ones exponent loses its top and bottom bits, so 0x7F800000 becomes 0x3F000000,
        // which is 0.5. A NaN would make the final comparison fail, as it equals nothing.
        if ((bits & 0x7F800000u) == 0x7F800000u)  // no infinities or NaNs here
            bits &= 0xBF7FFFFFu;
    }
    // Comments are empty and alpha keeps its default of 1, since the text carries neither and the
    // whole tables are compared below.
    const Cube cube(std::string("Exact"), RGB(-1e-30f, 0, 1e30f), RGB(1, 2, 3), 7, {}, values);
    const auto back = lutrix::Lutrix::fromString(cube.string()).parse();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, cube);
}

TEST(Cube, EqualityComparesEveryField)
{
    const Cube base(std::string("T"), RGB(0, 0, 0), RGB(1, 1, 1), 2, {"c"}, {RGB(1, 2, 3)});
    EXPECT_EQ(base, Cube(base));
    // From here on each table differs from base in one field, so a field left out of the
    // comparison makes exactly its own line fail.
    Cube otherComments = base;
    otherComments.comments().push_back("d");
    EXPECT_NE(base, otherComments);
    EXPECT_NE(base, Cube(std::nullopt, RGB(0, 0, 0), RGB(1, 1, 1), 2, {"c"}, {RGB(1, 2, 3)}));
    EXPECT_NE(base, Cube(std::string("T"), std::nullopt, RGB(1, 1, 1), 2, {"c"}, {RGB(1, 2, 3)}));
    EXPECT_NE(base, Cube(std::string("T"), RGB(0, 0, 0), RGB(1, 1, 2), 2, {"c"}, {RGB(1, 2, 3)}));
    EXPECT_NE(base, Cube(std::string("T"), RGB(0, 0, 0), RGB(1, 1, 1), 3, {"c"}, {RGB(1, 2, 3)}));
    EXPECT_NE(base, Cube(std::string("T"), RGB(0, 0, 0), RGB(1, 1, 1), 2, {"c"}, {RGB(1, 2, 3, 0.5f)}));
    EXPECT_NE(base, Cube(std::string("T"), RGB(0, 0, 0), RGB(1, 1, 1), 2, {"c"}, {}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Cube withNaN = withValues(1, {RGB(nan, 0, 0)});
    // A table holding a NaN differs even from itself, so equality must not take a shortcut for
    // identical objects or identical bytes.
    EXPECT_NE(withNaN, withNaN);
    EXPECT_NE(RGB(0, nan, 0), RGB(0, nan, 0));
    EXPECT_EQ(RGB(0.0f, 0, 0), RGB(-0.0f, 0, 0));  // IEEE equality
}

TEST(Cube, TitleIsWrittenVerbatimButNeverAddsLines)
{
    const auto titled = [](std::string title) {
        return Cube(std::move(title), std::nullopt, std::nullopt, 2, {}, {}).string();
    };
    EXPECT_EQ(titled("A \"quoted\" look"), "TITLE \"A \"quoted\" look\"\nLUT_3D_SIZE 2\n");
    EXPECT_EQ(titled(""), "TITLE \"\"\nLUT_3D_SIZE 2\n");

    const std::string injected = titled("Look\"\nLUT_3D_SIZE 64\r\n0 0 0\n\"");
    // Each CR and each LF turns into one space, hence the two spaces after 64, while inner quotes
    // stay. The injected size is then part of the title line, and the reader still finds size 2.
    EXPECT_EQ(injected, "TITLE \"Look\" LUT_3D_SIZE 64  0 0 0 \"\"\nLUT_3D_SIZE 2\n");
    const auto back = lutrix::Lutrix::fromString(injected).parse();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size3D(), 2u);
    EXPECT_TRUE(back->values().empty());
}

TEST(Cube, WriteThenReadLosesAlphaAndComments)
{
    const Cube cube(std::string("Look"), std::nullopt, std::nullopt, 1, {"INPUT_COLOR_SPACE x"},
                    {RGB(0.5f, 1, 0, 0.25f)});
    const auto back = lutrix::Lutrix::fromString(cube.string()).parse();
    ASSERT_TRUE(back);
    // The comment is gone and the alpha of 0.25 has become 1, the value given to an entry read
    // from three numbers.
    EXPECT_EQ(*back, Cube(std::string("Look"), std::nullopt, std::nullopt, 1, {}, {RGB(0.5f, 1, 0, 1)}));
}

TEST(Cube, EmptyTitleReadsBackAsKeyword)
{
    const Cube cube(std::string(""), std::nullopt, std::nullopt, std::nullopt, {}, {});
    const auto back = lutrix::Lutrix::fromString(cube.string()).parse();
    ASSERT_TRUE(back);
    // The file line is TITLE followed by two quotes with nothing between them; what is left as the
    // title is the keyword with its trailing blank, not an empty string.
    EXPECT_EQ(back->title(), "TITLE ");
}
