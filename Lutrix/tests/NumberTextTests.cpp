// The readers' number reader against the C library's strtof in the C locale, which is
// the reference for what a `.cube` number is.
#include "NumberText.h"

#include <Lutrix/Cube.h>
#include <Lutrix/FastLutrix.h>
#include <Lutrix/Lutrix.h>

#include "BaseCube.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <random>

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b));
}

// Compares scanFloat with strtof_l on one text: the same length read and the same bits.
void expectLikeStrtof(const std::string &text)
{
    char *end = nullptr;
    const float reference = strtof_l(text.c_str(), &end, cLocale());
    const auto referenceLength = end - text.c_str();

    float value = 12345.0f;
    const char *ours = lutrix::detail::scanFloat(text.data(), text.data() + text.size(), value);
    if (referenceLength == 0) {
        EXPECT_EQ(ours, nullptr) << '"' << text << '"';
        return;
    }
    ASSERT_NE(ours, nullptr) << '"' << text << '"';
    EXPECT_EQ(ours - text.data(), referenceLength) << '"' << text << '"';
    EXPECT_TRUE(sameFloat(value, reference)) << '"' << text << "\" gives " << value << ", strtof " << reference;
}

}  // namespace

TEST(NumberText, ReadsLikeStrtofInTheCLocale)
{
    const char *texts[] = {
        "0", "1", "-1", "+1", "1.", ".5", "-.5", "+.5e1", ".", "-", "+", "+-1", "-+1", "--1", "e5", "1e", "1e+",
        "1e-", "1e5x", "1.5.5", "  \t\n\v\f\r7", "0.1", "0.33333334", "3.4028235e38", "3.4028236e38", "1e39",
        "-1e39", "1e-38", "1.17549435e-38", "1e-40", "1.4e-45", "7e-46", "1e-46", "-1e-50",
        "0.000000000000000000000000000000000000000000001401298464324817", "16777217", "16777219",
        "0.1000000000000000055511151231257827", "99999999999999999999999999999999999", "0x1p3", "0X1P-3",
        "0x.8p1", "-0x10", "0x", "0xg", "0x.", "0x.p1", "0x1p", "0x1p+", "0x1.fffffep127", "0x1p200", "0x1p-200",
        "0x-5", "inf", "INF", "-inf", "+Infinity", "infinit", "infinityx", "nan", "-nan", "NaN(123)", "nan(",
        "nan()", "nan(a_b)", "na", "in", "1,5", "1 2", "1\t", "\x01", "",
    };
    for (const char *text : texts)
        expectLikeStrtof(text);
}

TEST(NumberText, RandomNumberTextsReadLikeStrtof)
{
    std::mt19937 random(20240611);
    const char alphabet[] = "0123456789012345678901234567890123456789..eE+-xXpP aAfF\tin";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(1, 24);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        expectLikeStrtof(text);
    }
    // Printed floats of every magnitude read back to the same bits.
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x7F7FFFFFu);
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t b = bits(random);
        float f;
        std::memcpy(&f, &b, 4);
        char text[64];
        std::snprintf(text, sizeof text, i % 2 ? "%.9g" : "%.6f", static_cast<double>(f));
        expectLikeStrtof(text);
    }
}

// Plain decimals as `.cube` files write them, with every count of digits before and
// after the point (up to 12 and 13), read to the bits strtof gives: the short ones
// take the reader's exact path, the long ones the full one, and the two meet at 2^24.
TEST(NumberText, PlainDecimalsOfEveryLengthReadLikeStrtof)
{
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int before = 0; before <= 12; ++before)
        for (int after = -1; after <= 13; ++after) {
            if (before == 0 && after <= 0)
                continue;
            for (int i = 0; i < 400; ++i) {
                std::string text = i % 3 == 0 ? "-" : "";
                for (int d = 0; d < before; ++d)
                    text += char('0' + digit(random));
                if (after >= 0)
                    text += '.';
                for (int d = 0; d < after; ++d)
                    text += char('0' + digit(random));
                text += i % 2 ? " 0.5 0.25\n" : "e";
                expectLikeStrtof(text);
            }
        }
    for (const char *text : {"16777215", "16777216", "16777217", "1677721.5", "0.16777215", "0.0000000001",
                             "0.00000000001", "9999999.9", "0.99999994", "0.99999997", "1e", "1.e5", "0x1", "00000000000000001.5"})
        expectLikeStrtof(text);
}

TEST(NumberText, WholeNumberRule)
{
    float v = 0;
    EXPECT_TRUE(lutrix::detail::readWholeFloat("1.5", v));
    EXPECT_EQ(v, 1.5f);
    EXPECT_TRUE(lutrix::detail::readWholeFloat("+2", v));
    EXPECT_EQ(v, 2.0f);
    for (const char *text : {"", " 1", "\t1", "1 ", "1x", "0x", "1,5", "+-1", "nan(", "-"})
        EXPECT_FALSE(lutrix::detail::readWholeFloat(text, v)) << '"' << text << '"';
}

TEST(NumberText, CommaDecimalLocaleChangesNothing)
{
    lutrix::test::CommaDecimalLocale locale;
    if (!locale.active())
        GTEST_SKIP() << locale.reason();
    // The process locale really is in effect: the C library now reads "0,5".
    ASSERT_EQ(std::strtof("0,5", nullptr), 0.5f);

    lutrix::test::TempDir dir;
    const auto file = dir.write("base.cube", lutrix::test::kBaseText);
    const lutrix::test::Parts parts;

    const auto fast = lutrix::FastLutrix(file).parse(false);
    ASSERT_TRUE(fast);
    EXPECT_EQ(*fast, parts.cube());

    const auto tolerant = lutrix::Lutrix::fromFileURL(file).parse();
    ASSERT_TRUE(tolerant);
    EXPECT_EQ(tolerant->values(), parts.values);
    EXPECT_EQ(tolerant->domainMax(), parts.domainMax);

    // A comma decimal is not a number in a `.cube` file, whatever the locale.
    const auto comma = lutrix::Lutrix::fromString("0,5 0,5 0,5\n").parse();
    ASSERT_TRUE(comma);
    EXPECT_TRUE(comma->values().empty());

    const lutrix::Cube written(std::nullopt, std::nullopt, std::nullopt, 1, {}, {lutrix::RGB(0.5f, -1.25f, 1e-5f)});
    EXPECT_EQ(written.string(), "LUT_3D_SIZE 1\n0.5 -1.25 1e-05\n");
}
