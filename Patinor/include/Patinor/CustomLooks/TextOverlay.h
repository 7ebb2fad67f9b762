#pragma once
// Text overlays: a line of styled text (TextOverlay), today's date in one of five
// styles (DateOverlay) and the running time of the frame drawn (Timecode). They draw
// themselves with the image layer's text engine (Platform/Image/Text.h: needs a
// QGuiApplication) at 100 points (pixels) × the scale last given to adjust().
//
// Stored forms (the "overlayType" of an overlay record):
//   text      {"type": "text", "text": s, "font": PostScript name, "color": {"red",
//              "green", "blue", "alpha"}, "alignment": n}
//   date      {"type": "dateoverlay", "dateFormat": 0…4 or null, + the four above}
//   timecode  {"type": "timecode", "timecodeFormat": 0…2, + the four above}
// Reading a look is reading outside input: a font name that is not exactly a known
// face gives the bold system font, a text longer than kMaxOverlayTextBytes or a colour
// component that is not finite is refused.
//
// Thread rules: no lock; one overlay is drawn or edited by one thread at a time (a
// date overlay's formatter is its own; the last line drawn is kept under a lock of its own). The class-wide lists are made once, safely.

#include <Patinor/CustomLooks/ColorMath.h>
#include <Patinor/CustomLooks/Overlay.h>
#include <Patinor/CustomLooks/RenderBridge.h>

#include <Platform/Image/Text.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patinor {

inline constexpr std::size_t kMaxOverlayTextBytes = 1024;

// "#RRGGBB" (exactly six hexadecimal digits after the "#"); alpha 1. None otherwise.
std::optional<UIColor> colorFromHex(std::string_view text);

// A font: a face named by its PostScript name at a size in points. A font whose face
// could not be found draws nothing.
struct TextFont {
    std::string postScriptName;
    std::optional<platform::image::FontFace> face;
    double pointSize = 100;
    TextFont withSize(double size) const { return {postScriptName, face, size}; }
    bool operator==(const TextFont &) const = default;
};

class TextOverlay : public Overlayable {
public:
    static std::shared_ptr<TextOverlay> make(std::string text, std::optional<UIColor> color = std::nullopt);
    static std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError> decode(const nlohmann::json &json);

    // The faces found of the five platform names, then of the five resource fonts, at
    // 100 points (the resource fonts' files, "<name>.woff" (or .ttf, .otf) in the fonts folder, are
    // registered first). The folder: $VANTOR_PATINOR_FONTS_DIR, else the installed one.
    static const std::vector<TextFont> &availableFonts();
    static const std::vector<UIColor> &availableColors();
    static const std::vector<std::string> &fontNames();
    // The first of availableFonts(), else the regular system font, at 100 points.
    static TextFont defaultFont();
    // The face of exactly that PostScript name, else the bold system font, at 100 points.
    static TextFont fontForDecoding(const std::string &postScriptName);

    const TextFont &font() const { return font_; }
    const UIColor &color() const { return color_; }
    int alignment() const { return alignment_; }  // 0 left, 1 centre, 2 right, 3 justified, 4 natural
    void setFont(TextFont font);
    void setColor(UIColor color);
    void setAlignment(int alignment);
    virtual std::string text() const { return text_; }
    virtual void setText(std::string text);
    double fontSize() const { return fontSize_; }
    platform::reactive::Stream<platform::reactive::Unit> objectWillChange() const { return willChange_.first; }
    // The new values of each style property and of the text, as they are set (after the
    // change announcement, before the value takes effect).
    platform::reactive::Stream<TextFont> fontPublisher() const { return fontChanges_.first; }
    platform::reactive::Stream<UIColor> colorPublisher() const { return colorChanges_.first; }
    platform::reactive::Stream<std::string> textPublisher() const { return textChanges_.first; }
    platform::reactive::Stream<int> alignmentPublisher() const { return alignmentChanges_.first; }

    std::string title() const override { return "Text"; }
    std::optional<platform::image::Image> overlayImage() const override;
    OverlaySize overlaySize() const override;
    OverlaySize originalSize() const override;
    void adjust(double scale) override { fontSize_ = 100 * scale; }
    void reset() override;
    void resetTo(const Overlayable &other) override;
    std::expected<nlohmann::json, OverlayEncodingError> toJson() const override;

protected:
    TextOverlay() = default;
    void announce() const { willChange_.second.send(platform::reactive::Unit{}); }
    // The four shared keys, read after a kind's own keys / written into `json`.
    std::optional<OverlayDecodingError> sharedDecoding(const nlohmann::json &json);
    std::expected<void, OverlayEncodingError> sharedEncoding(nlohmann::json &json) const;

private:
    OverlaySize sizeAt(double pointSize) const;

    // The last line drawn and the last measured, kept while its text and style stay: a
    // look draws the same lines frame after frame (a date's changes once a day).
    struct LineKey {
        std::string text;
        std::optional<platform::image::FontFace> face;
        double pixelSize = 0;
        std::array<float, 4> rgba{};
        int alignment = 0;
        bool operator==(const LineKey &) const = default;
    };
    mutable std::mutex lineMutex_;
    mutable std::optional<std::pair<LineKey, platform::image::Image>> drawnLine_;    // guarded by lineMutex_
    mutable std::optional<std::pair<LineKey, OverlaySize>> measuredLine_;            // guarded by lineMutex_

    TextFont font_ = defaultFont();
    UIColor color_{1, 1, 1, 1};
    std::string text_;
    int alignment_ = 1;
    double fontSize_ = 100;
    std::pair<platform::reactive::Stream<platform::reactive::Unit>, platform::reactive::Input<platform::reactive::Unit>>
        willChange_ = platform::reactive::pipe<platform::reactive::Unit>();
    std::pair<platform::reactive::Stream<TextFont>, platform::reactive::Input<TextFont>> fontChanges_ =
        platform::reactive::pipe<TextFont>();
    std::pair<platform::reactive::Stream<UIColor>, platform::reactive::Input<UIColor>> colorChanges_ =
        platform::reactive::pipe<UIColor>();
    std::pair<platform::reactive::Stream<std::string>, platform::reactive::Input<std::string>> textChanges_ =
        platform::reactive::pipe<std::string>();
    std::pair<platform::reactive::Stream<int>, platform::reactive::Input<int>> alignmentChanges_ =
        platform::reactive::pipe<int>();
};

class DateOverlay final : public TextOverlay {
public:
    enum class CustomDateFormat : unsigned {
        dayMonthYearSlash = 0,      // "MMddyy"
        dayMonthYearDot = 1,        // "MMddyy", "/" → "."
        yearMonthDayDash = 2,       // "yyyyMMdd", "/" → "-"
        monthDayYearShortText = 3,  // "MMM dd, yyyy"
        monthDayLongText = 4,       // "MMMM dd"
    };
    static const std::vector<CustomDateFormat> &availableFormats();

    static std::shared_ptr<DateOverlay> make();
    static std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError> decode(const nlohmann::json &json);

    // Where "now" comes from (the system clock by default; tests fix it). Process-wide.
    using DateSource = std::function<std::chrono::system_clock::time_point()>;
    static void setDateSource(DateSource source);
    // The locale of the patterns (ICU's default locale when empty). Process-wide.
    static void setLocaleName(std::string name);

    std::optional<CustomDateFormat> dateFormat() const { return dateFormat_; }
    void setDateFormat(std::optional<CustomDateFormat> format);
    // The new styles as they are set.
    platform::reactive::Stream<std::optional<CustomDateFormat>> dateFormatPublisher() const { return formatChanges_.first; }
    // Now in the style, through the locale's pattern for the style's template,
    // upper-cased; the text of a day is made once per style, day and locale.
    std::string text(CustomDateFormat format) const;
    std::string text() const override { return text(dateFormat_.value_or(CustomDateFormat::dayMonthYearSlash)); }
    void setText(std::string) override {}

    std::string title() const override { return "Date"; }
    void reset() override;
    void resetTo(const Overlayable &other) override;
    std::expected<nlohmann::json, OverlayEncodingError> toJson() const override;

private:
    DateOverlay() = default;
    std::optional<CustomDateFormat> dateFormat_ = CustomDateFormat::dayMonthYearSlash;
    std::pair<platform::reactive::Stream<std::optional<CustomDateFormat>>,
              platform::reactive::Input<std::optional<CustomDateFormat>>>
        formatChanges_ = platform::reactive::pipe<std::optional<CustomDateFormat>>();
};

class Timecode final : public TextOverlay, public CurrentTimeDependable, public FrameRateDependable {
public:
    enum class Format : int { hoursMinutes = 0, hoursMinutesSeconds = 1, hoursMinutesSecondsFrames = 2 };
    static const std::vector<Format> &allFormats();
    // "HH:MM", "HH:MM:SS" or "HH:MM:SS:FF" ("%02d" each, hours not wrapped); frames are
    // those of the current second. A time that is not a finite number of seconds, or
    // beyond ±1e15 s, reads as zero; so does a frame rate that is not finite.
    static std::string string(Format format, const platform::media::Time &time, float fps);

    static std::shared_ptr<Timecode> make();
    static std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError> decode(const nlohmann::json &json);

    Format format() const { return format_; }
    void setFormat(Format format);
    // The new formats as they are set.
    platform::reactive::Stream<Format> formatPublisher() const { return formatChanges_.first; }
    platform::media::Time currentTime() const override { return currentTime_; }
    void setCurrentTime(platform::media::Time time) override { currentTime_ = time; }
    float frameRate() const override { return frameRate_; }
    void setFrameRate(float fps) override { frameRate_ = fps; }

    std::string text() const override { return string(format_, currentTime_, frameRate_); }
    void setText(std::string) override {}
    std::string title() const override { return "Timecode"; }
    void reset() override;
    void resetTo(const Overlayable &other) override;
    std::expected<nlohmann::json, OverlayEncodingError> toJson() const override;

private:
    Timecode() = default;
    platform::media::Time currentTime_{};
    float frameRate_ = 0;
    Format format_ = Format::hoursMinutesSeconds;
    std::pair<platform::reactive::Stream<Format>, platform::reactive::Input<Format>> formatChanges_ =
        platform::reactive::pipe<Format>();
};

}  // namespace patinor
