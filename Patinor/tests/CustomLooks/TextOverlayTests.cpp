// Text, date and timecode overlays: colours, timecodes, ICU dates, font look-up held to
// fontconfig's own tools, and the drawn line held to ffmpeg's drawtext with the same face.

#include <Patinor/CustomLooks/TextOverlay.h>
#include <Patinor/CustomLooks/Sprocket.h>

#include <Platform/Image/Text.h>

#include <Testing/OffscreenApplication.h>

#include "ShellOutput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace patinor {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each test that draws text calls this first, so that an offscreen QGuiApplication is in place and
// no display is needed.
void ensureTextApplication()
{
    testing_support::ensureOffscreenApplication<QGuiApplication>("PatinorOverlayTests");
}

// fontconfig's tools and the shell may end their output with a newline, which would spoil a
// comparison with a name or path. Only the end is trimmed. A command that cannot be started gives
// an empty string, so the comparison fails rather than the helper.
std::string commandOutput(const std::string &command)
{
    auto out = look_tests::shellOutput(command);
    // The empty check comes first because back() must not be called on an empty string, which an
    // output of nothing but newlines becomes.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

TEST(TextOverlayColor, HexNeedsAHashAndSixDigits)
{
    struct Row {
        const char *text;
        std::optional<std::array<int, 3>> rgb;
    };
    // Both letter cases are read, and each pair of digits is one channel: 7A is 122. Three digits
    // and eight digits are refused, so there is no short form and no alpha. The last row has the
    // right length of seven but ends in a space, which shows that counting characters is not
    // enough.
    const Row rows[] = {
        {"#FF7A00", std::array{255, 122, 0}}, {"#4183d7", std::array{0x41, 0x83, 0xd7}}, {"FF7A00", std::nullopt},
        {"#FFF", std::nullopt},   {"#FF7A00FF", std::nullopt}, {"#GG7A00", std::nullopt}, {"#", std::nullopt},
        {"#12345 ", std::nullopt},
    };
    for (const auto &row : rows) {
        auto color = colorFromHex(row.text);
        ASSERT_EQ(color.has_value(), row.rgb.has_value()) << row.text;
        // A refused text has no channels to compare, and the assertion above has already made sure
        // that the row expects none.
        if (!color)
            continue;
        // Channels are the code divided by 255, so 255 gives exactly 1. Alpha is not in the text
        // and is set to opaque.
        EXPECT_DOUBLE_EQ(color->red, (*row.rgb)[0] / 255.0) << row.text;
        EXPECT_DOUBLE_EQ(color->green, (*row.rgb)[1] / 255.0) << row.text;
        EXPECT_DOUBLE_EQ(color->blue, (*row.rgb)[2] / 255.0) << row.text;
        EXPECT_EQ(color->alpha, 1) << row.text;
    }
    EXPECT_EQ(TextOverlay::availableColors().size(), 16u);
}

TEST(TimecodeText, FieldsOfTheTimeAndFramesOfTheSecond)
{
    using F = Timecode::Format;
    using platform::media::Time;
    struct Row {
        Time time;
        float fps;
        F format;
        const char *text;
    };
    // 37255 / 10 is 3725.5 seconds: one hour, two minutes, five seconds and half a second, which
    // is frame 15 at 30 a second. Fields are cut, not rounded: 1.999 s at 29.97 gives 0.999 ·
    // 29.97 = 29.94, so frame 29. Hours run on past 24 and take a third digit at 100. An invalid
    // time reads as zero, and a rate of 0 or NaN gives frame 00 instead of a division gone wrong.
    const Row rows[] = {
        {Time::make(0, 600), 30, F::hoursMinutesSeconds, "00:00:00"},
        {Time::make(0, 600), 30, F::hoursMinutesSecondsFrames, "00:00:00:00"},
        {Time::make(37255, 10), 30, F::hoursMinutes, "01:02"},
        {Time::make(37255, 10), 30, F::hoursMinutesSeconds, "01:02:05"},
        {Time::make(37255, 10), 30, F::hoursMinutesSecondsFrames, "01:02:05:15"},
        {Time::make(37255, 10), 0, F::hoursMinutesSecondsFrames, "01:02:05:00"},
        {Time::make(1999, 1000), 29.97f, F::hoursMinutesSecondsFrames, "00:00:01:29"},
        {Time::make(1, 1), 29.97f, F::hoursMinutesSecondsFrames, "00:00:01:00"},
        {Time::make(360000, 1), 30, F::hoursMinutesSeconds, "100:00:00"},
        {Time::invalid(), 30, F::hoursMinutesSeconds, "00:00:00"},
        {Time::make(5, 1), std::numeric_limits<float>::quiet_NaN(), F::hoursMinutesSecondsFrames, "00:00:05:00"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Timecode::string(row.format, row.time, row.fps), row.text)
            << row.time.value << "/" << row.time.timescale << " at " << row.fps;

    // A timecode's text is computed from its current time, so setText() has no effect on it. 65
    // seconds give 00:01:05, in hours, minutes and seconds when no format was chosen.
    auto timecode = Timecode::make();
    timecode->setText("ignored");
    timecode->setCurrentTime(Time::make(65, 1));
    EXPECT_EQ(timecode->text(), "00:01:05");
}

class DateOverlayText : public ::testing::Test {
protected:
    // The date source and the locale belong to the DateOverlay class and not to one overlay, so
    // they are fixed before each test. Otherwise the expected texts would change with the day and
    // the machine.
    void SetUp() override
    {
        // 15 December 2024, noon UTC: the same calendar day in every time zone from -11 to +11.
        DateOverlay::setDateSource([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1734264000)); });
        DateOverlay::setLocaleName("en_US");
    }
    // Both settings outlive the test that made them, so they are put back here, even when a test
    // such as the first one has switched the locale in its body.
    void TearDown() override
    {
        DateOverlay::setDateSource(nullptr);
        DateOverlay::setLocaleName("");
    }
};

TEST_F(DateOverlayText, FiveStylesInAMonthFirstLocale)
{
    using F = DateOverlay::CustomDateFormat;
    // The style names do not fix the order of the fields. The style called dayMonthYearSlash puts
    // the month first here because en_US does, and yearMonthDayDash puts the year last. What a
    // style does settle is the separator, the length of the year and whether the month is a word
    // in capitals.
    auto date = DateOverlay::make();
    EXPECT_EQ(date->text(F::dayMonthYearSlash), "12/15/24");
    EXPECT_EQ(date->text(F::dayMonthYearDot), "12.15.24");
    EXPECT_EQ(date->text(F::yearMonthDayDash), "12-15-2024");
    EXPECT_EQ(date->text(F::monthDayYearShortText), "DEC 15, 2024");
    EXPECT_EQ(date->text(F::monthDayLongText), "DECEMBER 15");
    // As with the timecode, a set text is ignored. The plain text() gives the slash style, which
    // is the one a new date overlay starts with.
    date->setText("ignored");
    EXPECT_EQ(date->text(), "12/15/24");

    // The overlay was made under en_US and still answers in German order: the locale is read when
    // the text is asked for, not when the overlay is made.
    DateOverlay::setLocaleName("de_DE");
    EXPECT_EQ(date->text(F::dayMonthYearSlash), "15.12.24") << "the locale decides order and separators";
}

TEST_F(DateOverlayText, AFormatOutsideTheFiveReadsAsAbsentAndWritesNull)
{
    // Style 7 is outside the known ones, and the stored text "x" is not a date. The record must
    // still load, so one odd field does not cost the user the whole overlay.
    json record = json::parse(R"({"type":"dateoverlay","dateFormat":7,"text":"x","font":"f",
        "color":{"red":1,"green":1,"blue":1,"alpha":1},"alignment":1})");
    auto read = DateOverlay::decode(record);
    ASSERT_TRUE(read);
    // decode() hands back the base type, so the cast is needed to reach the date's own style.
    auto date = std::dynamic_pointer_cast<DateOverlay>(*read);
    EXPECT_FALSE(date->dateFormat());
    // With no style the text falls back to the slash form, and the stored "x" is not used.
    EXPECT_EQ(date->text(), "12/15/24");
    auto written = date->toJson();
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->at("dateFormat").is_null());
    EXPECT_EQ(written->at("text"), "12/15/24") << "the computed text is what is written";
    auto again = DateOverlay::decode(*written);
    ASSERT_TRUE(again);
    // The round trip does not keep the absence: 7 reads as no style, that is written as null, and
    // null reads as the slash style. The drawn text is the same at each of these steps.
    EXPECT_EQ(std::dynamic_pointer_cast<DateOverlay>(*again)->dateFormat(), DateOverlay::CustomDateFormat::dayMonthYearSlash);

    // A string where a number belongs is passed over in the same way. Only the wrong type of
    // record, tested next, makes decoding fail.
    record["dateFormat"] = "3";
    EXPECT_TRUE(DateOverlay::decode(record)) << "an unreadable style is ignored";
    record["type"] = "text";
    // Must stop the test when decoding succeeds, since error() may be called only on a result that
    // holds an error.
    ASSERT_FALSE(DateOverlay::decode(record));
    EXPECT_EQ(DateOverlay::decode(record).error().description, "This is not a DateOverlay");
}

TEST(TextOverlayFonts, NamesMatchExactlyAsFontconfigNamesThem)
{
    auto bold = platform::image::systemFont(true);
    ASSERT_TRUE(bold) << "fonts-dejavu-core gives fontconfig a sans-serif face";
    // The expected name is asked of fc-match at run time rather than written here, so the test
    // holds on machines whose sans-serif face differs. The file is compared as well, because two
    // files can carry the same name.
    EXPECT_EQ(bold->postScriptName, commandOutput("fc-match -f '%{postscriptname}' 'sans-serif:weight=bold'"));
    EXPECT_EQ(bold->file.string(), commandOutput("fc-match -f '%{file}' 'sans-serif:weight=bold'"));

    auto named = platform::image::fontNamed("DejaVuSansMono");
    ASSERT_TRUE(named);
    // Checks the other direction: the file that was found is opened by fc-query and has to name
    // itself exactly as it was asked for.
    EXPECT_EQ(commandOutput("fc-query -f '%{postscriptname}' '" + named->file.string() + "'"), "DejaVuSansMono");
    EXPECT_FALSE(platform::image::fontNamed("dejavusansmono")) << "exact names only";
    EXPECT_FALSE(platform::image::fontNamed("DejaVuSans-Mono"));
    EXPECT_FALSE(platform::image::fontNamed(""));

    // Decoding is more lenient than fontNamed(): a look made with a font this machine does not
    // have still opens, and its text is drawn in the bold system face.
    auto unknown = TextOverlay::fontForDecoding("Avenir-Heavy-Nonexistent");
    EXPECT_EQ(unknown.postScriptName, bold->postScriptName) << "an unknown name reads as the bold system font";
    EXPECT_EQ(TextOverlay::fontForDecoding("DejaVuSansMono").postScriptName, "DejaVuSansMono");
    // availableFonts() is the part of fontNames() that could be found. The iterators compared here
    // come from separate calls, so fontNames() has to give the same stored list each time.
    for (const auto &font : TextOverlay::availableFonts())
        EXPECT_NE(std::find(TextOverlay::fontNames().begin(), TextOverlay::fontNames().end(), font.postScriptName),
                  TextOverlay::fontNames().end());
}

// The ink box (x0, y0, x1, y1 exclusive) of a grey picture: pixels at or above 128.
std::array<int, 4> inkBox(const std::vector<std::uint8_t> &grey, int width, int height)
{
    // Starts inside out, so the first inked pixel sets all four sides. Without ink it stays that
    // way and the width, box[2] − box[0], is negative, which no reference line matches.
    std::array<int, 4> box{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (grey[std::size_t(y) * std::size_t(width) + std::size_t(x)] >= 128) {
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
    return box;
}

// The ink box of `image` (white `text` at 100 pixels) held to ffmpeg's drawtext with
// `fontFile` at the same pixel size, unhinted, on a black frame: the same size (the
// placements differ by origin; ffmpeg puts each glyph on a whole pixel, so up to a pixel
// a glyph across).
void expectTheLineOfFfmpegDrawtext(const platform::image::Image &image, const fs::path &fontFile, const std::string &text)
{
    // The alpha channel is taken as the grey value. For white text it is the coverage of each
    // pixel, which is what white on a black frame shows in ffmpeg's picture, so both sides meet
    // the same threshold of 128.
    std::vector<std::uint8_t> ours(std::size_t(image.width()) * std::size_t(image.height()));
    for (std::size_t i = 0; i < ours.size(); ++i)
        ours[i] = std::uint8_t(std::lround(image.rgba()[i * 4 + 3] * 255));
    auto box = inkBox(ours, image.width(), image.height());

    auto folder = fs::temp_directory_path() / "drawtext";
    fs::create_directories(folder);
    auto raw = folder / "line.gray";
    // The frame must hold the whole line at 100 pixels with its origin at (20, 20). A line running
    // off the edge would be cut and measured too narrow.
    const int fw = 1400, fh = 220;
    // Hinting is switched off because it would move outlines to the pixel grid and change the ink
    // box. The text and the path go into the filter string unescaped, so they must hold no quote,
    // colon or backslash.
    std::string command = "ffmpeg -v error -y -f lavfi -i color=black:s=" + std::to_string(fw) + "x" + std::to_string(fh) +
                          " -vf \"drawtext=fontfile='" + fontFile.string() + "':text='" + text +
                          "':fontsize=100:fontcolor=white:x=20:y=20:ft_load_flags=no_hinting\" -frames:v 1 -pix_fmt gray -f rawvideo '" +
                          raw.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    std::vector<std::uint8_t> theirs((std::istreambuf_iterator<char>(in)), {});
    // One byte a pixel makes 1400 · 220 = 308000 bytes. A short file has to stop the test here,
    // since inkBox() indexes by width and height without looking at the length.
    ASSERT_EQ(theirs.size(), std::size_t(fw * fh));
    auto reference = inkBox(theirs, fw, fh);
    // Allows one pixel for each character, 11 for "Vantor 1974". The height does not add up along
    // the line, so it gets a fixed 2.
    EXPECT_NEAR(box[2] - box[0], reference[2] - reference[0], double(text.size())) << "ink width";
    EXPECT_NEAR(box[3] - box[1], reference[3] - reference[1], 2) << "ink height";
}

TEST(TextOverlayDrawing, TheLineMatchesFfmpegDrawtextWithTheSameFace)
{
    ensureTextApplication();
    auto face = platform::image::fontNamed("DejaVuSans");
    ASSERT_TRUE(face);
    const std::string text = "Vantor 1974";
    auto image = platform::image::drawText(text, *face, 100, {1, 1, 1, 1});
    ASSERT_TRUE(image);
    auto size = platform::image::measureText(text, *face, 100);
    // The image is the measured size rounded up, so the last partly covered column and row are not
    // cut off.
    EXPECT_EQ(image->width(), int(std::ceil(size.width)));
    EXPECT_EQ(image->height(), int(std::ceil(size.height)));
    // ffmpeg is given the file that the look-up found, so both draw from the same outlines.
    expectTheLineOfFfmpegDrawtext(*image, face->file, text);
}

// The five resource fonts ship with the looks: the font list offers them in their order
// (after the platform names Debian lacks), each from its file among the framework's
// resources, and an overlay record naming one draws its line as ffmpeg draws it with
// that file.
TEST(TextOverlayDrawing, TheResourceFontsAreOfferedInOrderAndALookNamingOneDrawsWithIt)
{
    ensureTextApplication();
    const std::vector<std::string> resourceFonts = {"Montserrat-Regular", "OpenSans-Regular", "Oswald-Regular",
                                                    "OverpassMono-Regular", "PlayfairDisplay-Regular"};
    std::vector<std::string> offered;
    for (const auto &font : TextOverlay::availableFonts())
        offered.push_back(font.postScriptName);
    // Guards the iterator arithmetic below: with fewer fonts than names, end() minus five would
    // lie before the beginning.
    ASSERT_GE(offered.size(), resourceFonts.size());
    EXPECT_EQ(std::vector<std::string>(offered.end() - long(resourceFonts.size()), offered.end()), resourceFonts);
    // Any platform face found comes before them, in the list's order.
    const auto &names = TextOverlay::fontNames();
    auto next = names.begin();
    // Each search starts just behind the previous hit. A font out of order, or offered twice, is
    // then not found before the end and stops the test.
    for (const auto &name : offered) {
        next = std::find(next, names.end(), name);
        ASSERT_NE(next, names.end()) << name << " out of order in the offered fonts";
        ++next;
    }
    EXPECT_EQ(TextOverlay::make("Vantor")->font().postScriptName, offered.front()) << "the default is the first offered";
    const fs::path shipped = fs::path(VANTOR_SOURCE_DIR) / "Patinor" / "resources" / "fonts";
    for (const auto &name : resourceFonts) {
        SCOPED_TRACE(name);
        // The record carries no size, and the line is compared with ffmpeg's at 100 pixels, so 100
        // is the size a decoded overlay must draw at.
        auto record = json{{"type", "text"}, {"text", "Vantor 1974"}, {"font", name},
                           {"color", {{"red", 1}, {"green", 1}, {"blue", 1}, {"alpha", 1}}}, {"alignment", 1}};
        auto decoded = TextOverlay::decode(record);
        ASSERT_TRUE(decoded);
        auto overlay = std::dynamic_pointer_cast<TextOverlay>(*decoded);
        ASSERT_TRUE(overlay && overlay->font().face);
        // An unknown name would decode without complaint to the bold system face. Comparing the
        // name, and the file after it, is what shows that the font was really found.
        EXPECT_EQ(overlay->font().postScriptName, name);
        // Both paths are normalised, so links or dots in the source folder's path do not count as
        // a difference.
        EXPECT_EQ(fs::weakly_canonical(overlay->font().face->file), fs::weakly_canonical(shipped / (name + ".woff")));
        auto image = overlay->overlayImage();
        ASSERT_TRUE(image);
        expectTheLineOfFfmpegDrawtext(*image, shipped / (name + ".woff"), "Vantor 1974");
    }
}

TEST(TextOverlayDrawing, ScaleChangesTheDrawnSizeNotTheOriginal)
{
    ensureTextApplication();
    auto overlay = TextOverlay::make("24 FPS");
    overlay->setFont(TextOverlay::fontForDecoding("DejaVuSans"));
    auto original = overlay->originalSize();
    // Makes sure there is a real width to halve. With a size near zero the tolerances below would
    // accept almost anything.
    ASSERT_GT(original.width, 100);
    overlay->adjust(0.5);
    EXPECT_EQ(overlay->fontSize(), 50);
    // The halved line is measured anew at 50 pixels rather than computed, so it may miss the exact
    // half by a little.
    EXPECT_NEAR(overlay->overlaySize().width, original.width / 2, 2);
    EXPECT_NEAR(overlay->overlaySize().height, original.height / 2, 1);
    EXPECT_EQ(overlay->originalSize(), original);
    auto image = overlay->overlayImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), int(std::ceil(overlay->overlaySize().width)));

    auto red = colorFromHex("#FB4B3D");
    overlay->setColor(*red);
    // Back to full size: the factor refers to the original, not to the 0.5 set before. The image
    // has to be asked for again, since the earlier one keeps its size and colour.
    overlay->adjust(1);
    image = overlay->overlayImage();
    ASSERT_TRUE(image);
    // Fully covered pixels carry the colour exactly (8-bit).
    bool found = false;
    // Looks for the first pixel with full alpha, where no edge blending is mixed in. Half a step
    // of 255 is the most that rounding to 8 bits can shift a channel.
    for (std::size_t i = 0; i + 3 < image->rgba().size(); i += 4)
        if (image->rgba()[i + 3] == 1.0f) {
            EXPECT_NEAR(image->rgba()[i + 0], red->red, 0.5 / 255);
            EXPECT_NEAR(image->rgba()[i + 1], red->green, 0.5 / 255);
            EXPECT_NEAR(image->rgba()[i + 2], red->blue, 0.5 / 255);
            found = true;
            break;
        }
    // Without this a picture with no fully covered pixel would pass, as the loop would compare
    // nothing.
    EXPECT_TRUE(found);
    EXPECT_FALSE(TextOverlay::make("")->overlayImage()) << "an empty line draws nothing";
}

// The last line drawn is kept while its text and style stay: each change of text (a
// timecode's next frame), size, colour or font draws what the text engine draws anew.
TEST(TextOverlayDrawing, AKeptLineIsTheLineDrawnAnew)
{
    ensureTextApplication();
    using platform::media::Time;
    const auto face = TextOverlay::fontForDecoding("DejaVuSans");
    ASSERT_TRUE(face.face);
    auto timecode = Timecode::make();
    timecode->setFont(face);
    // Draws from the timecode's present text and style but calls the text engine directly, past
    // the line the overlay keeps. It reads the state at each call, so it follows every step.
    auto fresh = [&] {
        const auto &c = timecode->color();
        return platform::image::drawText(timecode->text(), *timecode->font().face, timecode->fontSize(),
                                         {float(c.red), float(c.green), float(c.blue), float(c.alpha)},
                                         platform::image::TextAlignment(timecode->alignment()));
    };
    auto serif = platform::image::fontNamed("DejaVuSerif");
    struct Step {
        const char *what;
        std::function<void()> change;
    };
    // The steps build on one another and each one changes a single thing that the kept line
    // depends on. "same again" changes nothing, so there the kept line itself is compared. A
    // property forgotten in the check for staleness shows up as the step that fails.
    const Step steps[] = {
        {"first", [] {}},
        {"same again", [] {}},
        {"next second", [&] { timecode->setCurrentTime(Time::make(1, 1)); }},
        {"scaled", [&] { timecode->adjust(0.6); }},
        {"coloured", [&] { timecode->setColor(*colorFromHex("#FB4B3D")); }},
        {"right aligned", [&] { timecode->setAlignment(2); }},
        {"another face", [&] { timecode->setFont({"DejaVuSerif", serif, 100}); }},
    };
    for (const auto &step : steps) {
        step.change();
        // Asks the overlay only once a step, after the change, so it still holds the line of the
        // step before and has to notice that this no longer fits.
        const auto kept = timecode->overlayImage(), drawn = fresh();
        ASSERT_TRUE(kept && drawn) << step.what;
        EXPECT_EQ(kept->width(), drawn->width()) << step.what;
        EXPECT_EQ(kept->rgba(), drawn->rgba()) << step.what;
        const auto measured = platform::image::measureText(timecode->text(), *timecode->font().face, timecode->fontSize());
        // The size is compared too, because placement relies on it: an old size with a new picture
        // would put the line in the wrong place.
        EXPECT_EQ(timecode->overlaySize(), (OverlaySize{measured.width, measured.height})) << step.what;
    }
}

TEST(TextOverlayStyle, ResetsTakeOnlyWhatTheirKindSays)
{
    auto text = TextOverlay::make("keep me", UIColor{0, 0, 1, 1});
    text->setAlignment(2);
    text->setFont(TextOverlay::fontForDecoding("DejaVuSansMono"));
    // reset() is about style: colour and font go back to their defaults, while the words and the
    // alignment chosen above stay.
    text->reset();
    EXPECT_EQ(text->text(), "keep me");
    EXPECT_EQ(text->alignment(), 2);
    EXPECT_EQ(text->color(), (UIColor{1, 1, 1, 1}));
    EXPECT_EQ(text->font().postScriptName, TextOverlay::defaultFont().postScriptName);

    auto date = DateOverlay::make();
    date->setColor(UIColor{1, 0, 0, 1});
    date->setDateFormat(DateOverlay::CustomDateFormat::monthDayLongText);
    auto timecode = Timecode::make();
    timecode->setFormat(Timecode::Format::hoursMinutes);
    // Between different kinds only the shared style passes over. The timecode becomes red like the
    // date but keeps hours and minutes, as a date style has no meaning for it.
    timecode->resetTo(*date);
    EXPECT_EQ(timecode->color(), (UIColor{1, 0, 0, 1}));
    EXPECT_EQ(timecode->format(), Timecode::Format::hoursMinutes) << "a date overlay gives a timecode its style only";
    auto other = DateOverlay::make();
    // Between two dates the date style is taken along with the rest.
    other->resetTo(*date);
    EXPECT_EQ(other->dateFormat(), DateOverlay::CustomDateFormat::monthDayLongText);
    auto before = text->color();
    // A sprocket has no text style to give, so the text overlay keeps its own colour.
    text->resetTo(*Sprocket::make());
    EXPECT_EQ(text->color(), before);
}

// Each style property and the text announce a change before it takes effect and
// publish their new values, through the setters and through a reset alike.
TEST(TextOverlayStyle, ChangesAreAnnouncedAndPublished)
{
    auto text = TextOverlay::make("one", UIColor{0, 0, 1, 1});
    std::vector<std::string> textsBefore;
    // Reads the text from inside the announcement, which is the only moment that can show whether
    // the old value is still in place. Any property may trigger it, so only the first entry, made
    // by setText(), is tied to a known value.
    auto watch = text->objectWillChange().start([&](const auto &) { textsBefore.push_back(text->text()); });
    std::vector<std::string> texts;
    std::vector<UIColor> colors;
    std::vector<int> alignments;
    std::vector<std::string> fonts;
    // The lists begin with the first change: a subscriber is not sent the value already set, so
    // "one" does not appear among the texts.
    auto t = text->textPublisher().start([&](const std::string &v) { texts.push_back(v); });
    auto c = text->colorPublisher().start([&](const UIColor &v) { colors.push_back(v); });
    auto a = text->alignmentPublisher().start([&](int v) { alignments.push_back(v); });
    auto f = text->fontPublisher().start([&](const TextFont &v) { fonts.push_back(v.postScriptName); });
    text->setText("two");
    text->setAlignment(0);
    text->setColor(UIColor{1, 0, 0, 1});
    text->setFont(TextOverlay::fontForDecoding("DejaVuSansMono"));
    // Publishes the default colour and font, and nothing for text or alignment, which it leaves
    // alone. That is why those two lists hold a single entry each.
    text->reset();
    EXPECT_EQ(texts, (std::vector<std::string>{"two"}));
    EXPECT_EQ(alignments, (std::vector<int>{0}));
    EXPECT_EQ(colors, (std::vector<UIColor>{{1, 0, 0, 1}, {1, 1, 1, 1}})) << "reset publishes the default colour";
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0], TextOverlay::fontForDecoding("DejaVuSansMono").postScriptName);
    EXPECT_EQ(fonts[1], TextOverlay::defaultFont().postScriptName);
    ASSERT_GE(textsBefore.size(), 1u);
    EXPECT_EQ(textsBefore[0], "one") << "announced before the text changed";
    // The handlers write to local vectors by reference, so they are ended before those go out of
    // scope.
    for (auto *d : {&watch, &t, &c, &a, &f})
        d->dispose();

    // The date's style and the timecode's format likewise, a reset included.
    auto date = DateOverlay::make();
    std::vector<std::optional<DateOverlay::CustomDateFormat>> styles;
    auto ds = date->dateFormatPublisher().start([&](const auto &v) { styles.push_back(v); });
    date->setDateFormat(DateOverlay::CustomDateFormat::monthDayLongText);
    // Clearing the style is a change of its own and is published as an empty value. The reset
    // after it returns to the slash style, not to the empty one.
    date->setDateFormat(std::nullopt);
    date->reset();
    EXPECT_EQ(styles, (std::vector<std::optional<DateOverlay::CustomDateFormat>>{
                          DateOverlay::CustomDateFormat::monthDayLongText, std::nullopt,
                          DateOverlay::CustomDateFormat::dayMonthYearSlash}));
    auto timecode = Timecode::make();
    std::vector<Timecode::Format> formats;
    auto tf = timecode->formatPublisher().start([&](Timecode::Format v) { formats.push_back(v); });
    timecode->setFormat(Timecode::Format::hoursMinutesSecondsFrames);
    // The reset must publish the default format as the setter would, or whoever shows the format
    // would go on showing frames.
    timecode->reset();
    EXPECT_EQ(formats, (std::vector<Timecode::Format>{Timecode::Format::hoursMinutesSecondsFrames,
                                                      Timecode::Format::hoursMinutesSeconds}));
    ds.dispose();
    tf.dispose();
}

}  // namespace
}  // namespace patinor
