// Text lines over Qt's raw fonts: fontconfig names the face's file, Qt's font engine
// (FreeType underneath) gives the glyphs, their advances and the rasterised line.

#include <Platform/Image/Text.h>

#include "QtPixels.h"

#include <QByteArray>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace platform::image {
namespace {

// Serialises the fontconfig calls and guards the byte cache in fontData(). It is not recursive, so
// fontData() and layOut() must not be called while holding it.
std::mutex &fontMutex()
{
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

// A face read from a pattern, when it has a file.
std::optional<FontFace> faceOf(FcPattern *pattern)
{
    // The strings belong to the pattern; they are copied into the face, which can then outlive it.
    FcChar8 *file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file)
        return std::nullopt;
    FontFace face;
    face.file = reinterpret_cast<const char *>(file);
    int index = 0;
    if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch)
        face.index = index;
    FcChar8 *name = nullptr;
    if (FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name)
        face.postScriptName = reinterpret_cast<const char *>(name);
    return face;
}

// The file's bytes, read once per process (faces are opened from them at each call).
std::optional<QByteArray> fontData(const std::filesystem::path &file)
{
    static auto *cache = new std::map<std::filesystem::path, QByteArray>;
    std::lock_guard lock(fontMutex());
    auto found = cache->find(file);
    // Returning the QByteArray shares its data instead of copying the font. A file that changes on
    // disk later is not read again.
    if (found != cache->end())
        return found->second;
    QFile input(QString::fromStdString(file.string()));
    // Files up to 64 MiB are taken. A failure is not cached, so the next call tries the file
    // again.
    if (!input.open(QIODevice::ReadOnly) || input.size() > (64 << 20))
        return std::nullopt;
    auto data = input.readAll();
    cache->emplace(file, data);
    return data;
}

// One laid-out line, shared by measuring and drawing so that both agree on its size. Positions are
// baseline points measured from the line's top left corner.
struct Line {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    TextSize size;
};

// Maps the text to glyphs and places them left to right by their kerned advances. No value comes
// back without a running QGuiApplication, a readable face or a usable size.
std::optional<Line> layOut(const std::string &utf8, const FontFace &face, double pixelSize)
{
    // Written as !(pixelSize > 0) so that NaN fails too; infinity is caught by isfinite.
    if (!QGuiApplication::instance() || !(pixelSize > 0) || !std::isfinite(pixelSize))
        return std::nullopt;
    auto data = fontData(face.file);
    if (!data)
        return std::nullopt;
    Line line;
    line.font = QRawFont(*data, pixelSize);
    if (!line.font.isValid())
        return std::nullopt;
    auto text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    line.glyphs = line.font.glyphIndexesForString(text);
    auto advances = line.font.advancesForGlyphIndexes(line.glyphs, QRawFont::KernedAdvances);
    double x = 0;
    auto ascent = line.font.ascent();
    for (const auto &advance : advances) {
        line.positions.append(QPointF(x, ascent));
        x += advance.x();
    }
    // Empty text has zero width but still the font's full height.
    line.size = {x, ascent + line.font.descent()};
    return line;
}

}  // namespace

// Adds the files to fontconfig's current configuration, where fontNamed() can then find them.
// Returns how many files were accepted, not how many faces they hold.
int registerFontFiles(const std::vector<std::filesystem::path> &files)
{
    std::lock_guard lock(fontMutex());
    if (!FcInit())
        return 0;
    int taken = 0;
    for (const auto &file : files) {
        std::error_code error;
        // The error_code overload keeps a missing or unreadable path from throwing; it is skipped
        // and not counted.
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        if (FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8 *>(file.c_str())))
            ++taken;
    }
    return taken;
}

std::optional<FontFace> fontNamed(const std::string &postScriptName)
{
    if (postScriptName.empty())
        return std::nullopt;
    std::lock_guard lock(fontMutex());
    if (!FcInit())
        return std::nullopt;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(postScriptName.c_str()));
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, nullptr);
    // The null configuration means the current one, the same that registerFontFiles() adds to.
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    std::optional<FontFace> result;
    for (int i = 0; set && i < set->nfont && !result; ++i) {
        auto face = faceOf(set->fonts[i]);
        // fontconfig may match names more loosely, so the exact name is checked again; the first
        // exact match ends the loop.
        if (face && face->postScriptName == postScriptName)
            result = face;
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return result;
}

// Asks fontconfig for the nearest sans-serif face. The match is a best effort, so the face found
// need not have the weight asked for.
std::optional<FontFace> systemFont(bool bold)
{
    std::lock_guard lock(fontMutex());
    if (!FcInit())
        return std::nullopt;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(bold ? "sans-serif:weight=bold" : "sans-serif:weight=regular"));
    // Both substitutions have to run before FcFontMatch: they apply the configured aliases, such
    // as the one for sans-serif, and fill in defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    std::optional<FontFace> face;
    if (match) {
        face = faceOf(match);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return face;
}

// The size is not rounded, and a line that cannot be laid out gives a default TextSize.
TextSize measureText(const std::string &utf8, const FontFace &face, double pixelSize)
{
    auto line = layOut(utf8, face, pixelSize);
    return line ? line->size : TextSize{};
}

std::optional<Image> drawText(const std::string &utf8, const FontFace &face, double pixelSize,
                              const std::array<float, 4> &rgba, TextAlignment)
{
    auto line = layOut(utf8, face, pixelSize);
    if (!line || line->glyphs.isEmpty())
        return std::nullopt;
    // Rounded up so the last fraction of a pixel has room: a width of 30.2 makes a canvas of 31.
    int width = int(std::ceil(line->size.width)), height = int(std::ceil(line->size.height));
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return std::nullopt;
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Colours outside 0 to 1 are clamped and non-finite components become 0, so QColor gets
        // valid input.
        auto clamp = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
        painter.setPen(QColor::fromRgbF(clamp(rgba[0]), clamp(rgba[1]), clamp(rgba[2]), clamp(rgba[3])));
        QGlyphRun run;
        run.setRawFont(line->font);
        run.setGlyphIndexes(line->glyphs);
        run.setPositions(line->positions);
        // Drawn at the origin because the positions already include the ascent.
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    // The canvas is premultiplied for painting; the conversion to RGBA8888 makes it straight alpha
    // again.
    return detail::imageFromQImage(canvas, ColorSpace::deviceRGB);
}

}  // namespace platform::image
