/*
 * Draws toolbar artwork in code instead of loading pictures: an asset name is turned into a short
 * text and, for timer, flash and frame rate names, a small symbol above it. The text lookup comes
 * first and decides whether anything is drawn, then the name's prefix picks the symbol, and the
 * two are centred as one block.
 */
#include <App/TopToolbar/TopToolbarIcons.h>

#include <App/Theme/Fonts.h>

#include <QFontMetricsF>
#include <QPainterPath>

#include <string>

namespace app {

namespace {
// substr clamps its length, so a name shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

enum class Glyph { none, timer, flash, frameRate };

Glyph glyphOf(std::string_view name)
{
    if (startsWith(name, "ico_timer_"))
        return Glyph::timer;
    if (startsWith(name, "ico_flash_"))
        return Glyph::flash;
    if (startsWith(name, "ico_fps_"))
        return Glyph::frameRate;
    return Glyph::none;
}

// The pixel size replaces whatever size the theme font came with, so the text keeps its proportion
// to the icon's rectangle; a fraction is cut off.
QFont pixelFont(double size)
{
    QFont font = appFont(size, FontWeight::semibold);
    font.setPixelSize(int(size));
    return font;
}
}  // namespace

QString toolbarIconText(std::string_view name)
{
    struct Entry {
        std::string_view name, text;
    };
    static constexpr Entry kTexts[] = {
        {"ico_format_jpg", "JPG"},     {"ico_format_heif", "HEIF"},    {"ico_format_tiff", "TIFF"},
        {"ico_format_raw", "RAW"},     {"ico_format_proraw", "ProRAW"}, {"ico_color_standard", "STD"},
        {"ico_color_hdr", "HDR"},      {"ico_color_wide", "P3"},       {"ico_color_apple_log", "A-LOG"},
        {"ico_profile_flat", "FLAT"},  {"ico_profile_log", "LOG"},     {"ico_res_720", "720"},
        {"ico_res_1080", "1080"},      {"ico_res_4k", "4K"},           {"max", "MAX"},
        {"ico_timer_off", "OFF"},      {"ico_timer_3s", "3s"},         {"ico_timer_10s", "10s"},
        {"ico_flash_off", "OFF"},      {"ico_flash_on", "ON"},         {"ico_flash_auto", "AUTO"},
        {"dji-logo", "OSMO"},          {"shure-icon", "MIC"},          {"stereo_icon", "STEREO"},
        {"bidirectional", "BI"},       {"mono-cardioid", "MONO"},
    };
    // Exact matches come first. The length is passed on because a string_view need not end in a
    // null character.
    for (const auto &e : kTexts)
        if (e.name == name)
            return QString::fromLatin1(e.text.data(), qsizetype(e.text.size()));
    // Frame rates need no table entry: the 8 characters of "ico_fps_" are dropped, so
    // "ico_fps_240" gives "240".
    if (startsWith(name, "ico_fps_"))
        return QString::fromLatin1(name.substr(8).data(), qsizetype(name.size() - 8));
    return {};
}

QRectF drawToolbarIcon(QPainter &p, const QRectF &rect, std::string_view name, const QColor &tint)
{
    const QString text = toolbarIconText(name);
    // Leaves before save(), so the painter's state stack stays balanced.
    if (text.isEmpty())
        return {};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Glyph glyph = glyphOf(name);
    // A small symbol above the text for the timer, the flash and the frame rate.
    const double symbol = glyph == Glyph::none ? 0 : std::min(12.0, rect.height() * 0.4);
    // The text shrinks to fit the icon's width ("ProRAW" in a 40-point choice).
    double size = glyph == Glyph::none ? 11 : 9;
    QFont font = pixelFont(size);
    // Shrinks one pixel at a time, leaving a pixel free on each side, and stops at 7. A text still
    // too wide at 7 is drawn over the edge, as clipping is off below.
    while (size > 7 && QFontMetricsF(font).horizontalAdvance(text) > rect.width() - 2)
        font = pixelFont(--size);
    const QFontMetricsF metrics(font);
    const double textHeight = metrics.height();
    // In a 40 by 38 rectangle the timer's symbol is min(12, 15.2) = 12 high. With a text 11 high
    // the block is 23, so it starts at 19 - 11.5 = 7.5 and the symbol's centre lies at 13.5.
    const double top = rect.center().y() - (symbol + textHeight) / 2;
    const QPointF c(rect.center().x(), top + symbol / 2);
    p.setPen(QPen(tint, 1.5));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::timer:
        p.drawEllipse(c, symbol / 2 - 1, symbol / 2 - 1);
        // The hands: for a symbol of 12, one goes 3 up and the other 3 right, inside a circle of
        // radius 5.
        p.drawLine(c, c + QPointF(0, -symbol / 2 + 3));
        p.drawLine(c, c + QPointF(symbol / 4, 0));
        break;
    case Glyph::flash: {
        const double h = symbol, w = symbol * 0.6;
        QPainterPath bolt;
        // The six corners mirror each other through the centre `c`, so a changed corner needs its
        // opposite changed as well.
        bolt.moveTo(c + QPointF(w * 0.15, -h / 2));
        bolt.lineTo(c + QPointF(-w / 2, h * 0.08));
        bolt.lineTo(c + QPointF(0, h * 0.08));
        bolt.lineTo(c + QPointF(-w * 0.15, h / 2));
        bolt.lineTo(c + QPointF(w / 2, -h * 0.08));
        bolt.lineTo(c + QPointF(0, -h * 0.08));
        bolt.closeSubpath();
        p.fillPath(bolt, tint);
        break;
    }
    case Glyph::frameRate: {
        const QRectF film(c.x() - symbol * 0.7, c.y() - symbol * 0.35, symbol * 1.4, symbol * 0.7);
        p.drawRoundedRect(film, 1.5, 1.5);
        break;
    }
    case Glyph::none: break;
    }
    p.setFont(font);
    p.setPen(tint);
    const double w = metrics.horizontalAdvance(text);
    // Without a symbol `symbol` is 0 and the text alone is centred. The rectangle is in the same
    // coordinates as `rect`.
    const QRectF textRect(rect.center().x() - w / 2, top + symbol, w, textHeight);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextDontClip, text);
    p.restore();
    return textRect;
}

}  // namespace app
