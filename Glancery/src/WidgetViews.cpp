// The widgets' views, drawn with QPainter into an image of the family's size (in
// points, at kRenderScale pixels a point), and the plug-in's entry.
#include <Glancery/Widgets.h>

#include <ExtensionsShared/WidgetPresets.h>

#include <App/Settings/KeyValueStore.h>

#include <Platform/Defaults/Suite.h>

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace glancery {

std::int64_t storedColorThemeKey()
{
    // A missing number and one out of range both end as 0, so a stored 4 reads like an unset key.
    const auto raw = app::sharedSettingsSuite()->integer(std::string(app::kDefaultsKeyPrefix) + "ColorThemeKey");
    return raw && *raw >= 0 && *raw <= 3 ? *raw : 0;
}

namespace {

constexpr std::string_view kPresetWidget = "PresetWidget";
constexpr std::string_view kMultiPresetWidget = "MultiPresetWidget";
constexpr std::string_view kLaunchAppWidget = "LaunchAppWidget";
// This kind and the camera kind are prefixes: widgets() appends one digit, the mode or the sensor,
// and suffixNumber() takes it off again when the widget is drawn.
constexpr std::string_view kCaptureModeWidget = "CaptureModeWidget-";
constexpr std::string_view kCameraWidget = "CameraWidget-";
constexpr std::string_view kCaptureControl = "com.vantor.widget.captureControl";
constexpr QRgb kDarkGray = 0xff222222;
constexpr const char *kFontFamily = "DejaVu Sans";

// Indexed by capture mode, 0 to 3. The two label tables below and the icon table in render() use
// the same order, so a mode has to be changed in all of them together.
const char *const kModeLinks[] = {"vantorcapture://photo", "vantorcapture://video", "vantorcapture://slowshutter",
                                  "vantorcapture://timelapse"};
const char *const kModeLabels[] = {"Photo", "Video", "Slow Shutter", "Timelapse"};
const char *const kSmallModeNames[] = {"Photo", "Video", "Slow Shutter", "Time Lapse"};
// Indexed by the sensor's raw value, which is not the order in which widgets() lists the cameras.
const char *const kCameraLabels[] = {"Wide Camera", "Telephoto Camera", "Ultra Wide Camera", "Front Camera"};

QFont font(double points, QFont::Weight weight)
{
    QFont f(kFontFamily);
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// Draws one of the extension's images in `rect` in `colour`.
void drawIcon(QPainter &p, std::string_view icon, const QRectF &rect, QColor colour)
{
    // Saving and restoring the painter keeps the pen, brush and antialiasing set here from leaking
    // into the text the caller draws next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = rect.width(), h = rect.height();
    // The stroke grows with the icon but does not drop below one point: an 18-point icon gets 1.5,
    // and one under 12 points gets 1. The shapes below use fractions of the rectangle, so one
    // drawing serves every size.
    QPen pen(colour, std::max(1.0, w / 12));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = rect.center();
    if (icon == "ico_camera") {
        p.drawRoundedRect(QRectF(rect.left() + w * 0.08, rect.top() + h * 0.28, w * 0.84, h * 0.56), w * 0.1, w * 0.1);
        p.drawEllipse(QPointF(c.x(), c.y() + h * 0.06), w * 0.17, w * 0.17);
        p.drawLine(QPointF(rect.left() + w * 0.35, rect.top() + h * 0.28), QPointF(rect.left() + w * 0.42, rect.top() + h * 0.16));
        p.drawLine(QPointF(rect.left() + w * 0.42, rect.top() + h * 0.16), QPointF(rect.left() + w * 0.58, rect.top() + h * 0.16));
        p.drawLine(QPointF(rect.left() + w * 0.58, rect.top() + h * 0.16), QPointF(rect.left() + w * 0.65, rect.top() + h * 0.28));
    } else if (icon == "ico_video") {
        p.drawRoundedRect(QRectF(rect.left() + w * 0.06, rect.top() + h * 0.28, w * 0.6, h * 0.44), w * 0.08, w * 0.08);
        QPolygonF lens({QPointF(rect.left() + w * 0.7, c.y()), QPointF(rect.right() - w * 0.06, rect.top() + h * 0.3),
                        QPointF(rect.right() - w * 0.06, rect.bottom() - h * 0.3)});
        p.drawPolygon(lens);
    } else if (icon == "ico_slow_shutter") {
        p.drawEllipse(c, w * 0.4, h * 0.4);
        // Qt counts arc angles in sixteenths of a degree, with zero at three o'clock and negative
        // spans running clockwise. The arc starts at the top and covers three quarters of the
        // circle, ending at nine o'clock.
        p.drawArc(QRectF(c.x() - w * 0.22, c.y() - h * 0.22, w * 0.44, h * 0.44), 90 * 16, -270 * 16);
    } else if (icon == "ico_timelapse") {
        p.drawEllipse(c, w * 0.4, h * 0.4);
        // Twelve ticks, 30 degrees apart, each run from 0.28 to 0.36 of the size, inside the outer
        // circle's 0.4.
        for (int i = 0; i < 12; ++i) {
            const double a = i * M_PI / 6;
            p.drawLine(QPointF(c.x() + std::cos(a) * w * 0.28, c.y() + std::sin(a) * h * 0.28),
                       QPointF(c.x() + std::cos(a) * w * 0.36, c.y() + std::sin(a) * h * 0.36));
        }
        // The y axis points down, so subtracting from y makes the hand point up.
        p.drawLine(c, QPointF(c.x(), c.y() - h * 0.2));
    } else if (icon == "ico_preset") {
        // Three slider lines at 25, 50 and 75 percent of the height, with filled knobs at 30, 50
        // and 70 percent of the width.
        for (int i = 0; i < 3; ++i) {
            const double y = rect.top() + h * (0.25 + 0.25 * i);
            p.drawLine(QPointF(rect.left() + w * 0.12, y), QPointF(rect.right() - w * 0.12, y));
            p.setBrush(colour);
            p.drawEllipse(QPointF(rect.left() + w * (0.3 + 0.2 * i), y), w * 0.07, w * 0.07);
            p.setBrush(Qt::NoBrush);
        }
    } else {  // "ico_vantor_logo", "custom.vantor.logo"
        // Any name not matched above lands here too, so a mistyped icon name shows this mark and
        // not an empty space.
        p.drawEllipse(c, w * 0.42, h * 0.42);
        p.drawPolyline(QPolygonF({QPointF(c.x() - w * 0.2, c.y() - h * 0.18), QPointF(c.x(), c.y() + h * 0.22),
                                  QPointF(c.x() + w * 0.2, c.y() - h * 0.18)}));
    }
    p.restore();
}

// A gradient from the top to the bottom edge: `start` down to a fifth of the height,
// blending to `end` at the bottom.
void drawWidgetBackground(QPainter &p, const QRectF &rect, QRgb start, QRgb end)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.2, QColor::fromRgba(start));
    gradient.setColorAt(1.0, QColor::fromRgba(end));
    p.fillRect(rect, gradient);
}

// The lock screen's accessory background: a translucent disc or capsule.
void drawAccessoryBackground(QPainter &p, const QRectF &rect, bool capsule)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 56));
    // A corner radius of half the height turns the short ends into half circles, which makes the
    // rectangle a capsule.
    if (capsule)
        p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    else
        p.drawEllipse(rect);
    p.restore();
}

// Text in `rect`, shrunk (down to `minimumScale` of its size) until it fits `lines` lines.
void drawFittedText(QPainter &p, const QRectF &rect, const QString &text, QFont f, int lines, double minimumScale,
                    Qt::Alignment alignment)
{
    const double full = f.pointSizeF();
    // Repeated subtraction of 0.05 gathers rounding errors, and the small tolerance keeps the last
    // step, at minimumScale itself, from being skipped. A minimum of 0.5 tries eleven sizes, from
    // 15 down to 7.5 points for the small widget's title. If none fits, the font stays at the
    // smallest size tried.
    for (double scale = 1.0; scale >= minimumScale - 1e-9; scale -= 0.05) {
        f.setPointSizeF(full * scale);
        const QFontMetricsF metrics(f);
        const QRectF needed = metrics.boundingRect(rect, int(alignment) | Qt::TextWordWrap, text);
        // The width is tested as well as the height because word wrapping does not break a single
        // long word, which can stay on one line and still be too wide.
        if (needed.height() <= metrics.lineSpacing() * lines + 0.5 && needed.width() <= rect.width() + 0.5)
            break;
    }
    p.setFont(f);
    const QFontMetricsF metrics(f);
    // elidedText measures the text as one line, so its limit is the width of all lines together:
    // two lines of 138 points allow 276. This shortens text that is still too long at the smallest
    // size.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width() * lines);
    p.drawText(rect, int(alignment) | Qt::TextWordWrap, shown);
}

// An image of the family's size together with the painter that draws on it in points. A view takes
// painter() and bounds(), draws, and calls finish() last, because the painter is closed there.
class Canvas {
public:
    explicit Canvas(WidgetFamily family)
        : image_(pointSize(family) * kRenderScale, QImage::Format_ARGB32_Premultiplied), painter_()
    {
        // A new QImage holds undefined pixels, so it is cleared before anything is drawn; what a
        // view leaves untouched stays transparent.
        image_.fill(Qt::transparent);
        painter_.begin(&image_);
        // From here on coordinates are points: the 170-point small family fills 340 pixels. Tap
        // targets do not go through the painter, so pixels() scales them separately.
        painter_.scale(kRenderScale, kRenderScale);
        painter_.setRenderHint(QPainter::TextAntialiasing);
    }
    QPainter &painter() { return painter_; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), QSizeF(image_.size()) / kRenderScale); }
    RenderedWidget finish(std::vector<TapTarget> targets)
    {
        // The painter must be ended before the image is handed out, so that nothing still has it
        // open for drawing.
        painter_.end();
        return {image_, std::move(targets)};
    }

private:
    // Members are destroyed in reverse order, so declaring the image first keeps it alive until
    // the painter is gone.
    QImage image_;
    QPainter painter_;
};

QRect pixels(const QRectF &points)
{
    // toAlignedRect rounds outwards, so a tap target covers its area completely: an edge at 52.3
    // points is 104.6 pixels, and the rectangle starts at 104.
    return QRectF(points.topLeft() * kRenderScale, points.size() * kRenderScale).toAlignedRect();
}

std::vector<TapTarget> wholeWidget(const Canvas &canvas, const std::optional<std::string> &url)
{
    // Without a link there is no target at all, so a host does not get a tap area that has nothing
    // to open.
    if (!url)
        return {};
    return {TapTarget{pixels(canvas.bounds()), *url, {}}};
}

std::optional<std::string> presetLink(const std::optional<extensions::WidgetPreset> &preset)
{
    if (!preset)
        return std::nullopt;
    return makeWidgetURL("vantorcapture://preset", {{"name", preset->name}}, "widget");
}

// Accepts exactly one digit from 0 to 3 after the prefix: "CaptureModeWidget-2" gives 2, while
// "CaptureModeWidget-12" and "CaptureModeWidget-7" give nothing. Callers index tables of four with
// the result and do no check of their own.
std::optional<int> suffixNumber(std::string_view kind, std::string_view prefix)
{
    if (!kind.starts_with(prefix) || kind.size() != prefix.size() + 1)
        return std::nullopt;
    const char digit = kind.back();
    if (digit < '0' || digit > '3')
        return std::nullopt;
    return digit - '0';
}

QString cameraLabel(int sensor, const WidgetSystem &system)
{
    // Two thin spaces and a multiplication sign, given as escapes because the spaces would be hard
    // to see in the source.
    const QString suffix = QString::fromUtf8("\u2009\u2009\u00d7");
    switch (sensor) {
    case 0: return "1" + suffix;
    case 2: return "0.5" + suffix;
    case 3: return "Selfie";
    default: break;
    }
    // Indexed by the code from telephotoZoomStep(), not by a zoom factor. The code lies between 2
    // and 5: an "iPhone 15 Pro Max" gives 5 and so "5", while code 3 stands for "2.5".
    static const char *const steps[] = {"0.5", "1", "2", "2.5", "3", "5"};
    return QString(steps[telephotoZoomStep(system.deviceModelName)]) + suffix;
}

RenderedWidget renderSmallPreset(const extensions::PresetWidgetModel &model, const WidgetColorTheme &theme)
{
    Canvas canvas(WidgetFamily::systemSmall);
    QPainter &p = canvas.painter();
    const QRectF bounds = canvas.bounds();
    drawWidgetBackground(p, bounds, theme.backgroundGradientTop, theme.backgroundGradientBottom);
    const QRectF content = bounds.adjusted(16, 20, -16, -20);
    const auto preset = model.selectedPreset();
    // With no preset to open, the widget shows only this text and returns no tap target.
    if (!preset) {
        p.setPen(Qt::white);
        p.setFont(font(13 * 0.75, QFont::Normal));
        p.drawText(content, Qt::AlignLeft | Qt::AlignTop, "No Presets");
        return canvas.finish({});
    }
    p.setPen(QColor::fromRgba(theme.titleLabelTextColor));
    p.setFont(font(14 * 0.75, QFont::DemiBold));
    // The height is measured from the label's font, so the title below it moves along when that
    // font changes.
    const double labelHeight = QFontMetricsF(p.font()).height();
    p.drawText(QRectF(content.left(), content.top(), content.width(), labelHeight), Qt::AlignLeft, "Preset");
    p.setPen(QColor::fromRgba(theme.titleTextColor));
    const QFont title = font(20 * 0.75, QFont::DemiBold);
    drawFittedText(p, QRectF(content.left(), content.top() + labelHeight + 1, content.width(),
                             QFontMetricsF(title).lineSpacing() * 2),
                   QString::fromStdString(preset->name), title, 2, 0.5, Qt::AlignLeft | Qt::AlignTop);
    const QColor modeColour = QColor::fromRgba(theme.modeLabelTextColor);
    // The mode row hangs from the bottom edge, at 150 - 18 = 132 points, so it stays in place
    // however many lines the title takes.
    const double rowTop = content.bottom() - 18;
    double x = content.left();
    // A mode without an icon leaves x at the left edge, so the text moves over and no gap remains.
    if (const auto icon = extensions::WidgetPreset::icon(preset->captureMode)) {
        drawIcon(p, *icon, QRectF(x, rowTop, 18, 18), modeColour);
        x += 18 + 8;
    }
    p.setPen(modeColour);
    p.setFont(font(12 * 0.75, QFont::Light));
    // The mode comes from the preset and is checked before it is used as an index; one outside 0
    // to 3 leaves the text empty.
    const bool known = preset->captureMode >= 0 && preset->captureMode <= 3;
    p.drawText(QRectF(x, rowTop, content.right() - x, 18), Qt::AlignLeft | Qt::AlignVCenter,
               known ? kSmallModeNames[preset->captureMode] : "");
    return canvas.finish(wholeWidget(canvas, presetLink(preset)));
}

RenderedWidget renderMultiPreset(const std::vector<extensions::WidgetPreset> &presets, std::int64_t themeKey)
{
    Canvas canvas(WidgetFamily::systemMedium);
    QPainter &p = canvas.painter();
    const QRectF bounds = canvas.bounds();
    drawWidgetBackground(p, bounds, 0xff000000, kDarkGray);
    const QRectF content = bounds.adjusted(16, 16, -16, -16);
    p.setPen(Qt::white);
    if (presets.empty()) {
        p.setFont(font(14 * 0.75, QFont::Light));
        p.drawText(content, Qt::AlignCenter, "Edit widget to choose presets");
        return canvas.finish({});
    }
    // The theme reaches only the row icons here; the background gradient is fixed, unlike in the
    // small widget.
    const QColor accent = QColor::fromRgba(WidgetColorTheme::make(themeKey).titleTextColor);
    constexpr double rowHeight = 26, spacing = 8;
    p.setFont(font(14 * 0.75, QFont::DemiBold));
    const double headerHeight = QFontMetricsF(p.font()).height();
    // Each row counts 26 + 8 = 34 points, so three rows take 102 of the 138 available, plus the
    // header. The max with zero below keeps a taller stack from starting above the content area.
    const double stackHeight = headerHeight + double(presets.size()) * (rowHeight + spacing);
    // Fewer than three rows sit at the top; three or more are centred.
    double y = presets.size() < 3 ? content.top() : content.top() + std::max(0.0, (content.height() - stackHeight) / 2);
    p.drawText(QRectF(content.left(), y, content.width(), headerHeight), Qt::AlignLeft | Qt::AlignVCenter, "Presets");
    y += headerHeight + spacing;
    std::vector<TapTarget> targets;
    for (const auto &preset : presets) {
        // A preset without a link is skipped before y moves on, so it leaves no empty row.
        const auto url = presetLink(preset);
        if (!url)
            continue;
        const QRectF row(content.left(), y, content.width(), rowHeight);
        double x = row.left();
        if (const auto icon = extensions::WidgetPreset::icon(preset.captureMode)) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(kDarkGray));
            p.drawEllipse(QRectF(x, y, rowHeight, rowHeight));
            p.restore();
            // The 16-point icon sits in the middle of the 26-point disc, with 5 points on each
            // side.
            drawIcon(p, *icon, QRectF(x + 5, y + 5, 16, 16), accent);
            x += rowHeight + spacing;
        }
        p.setPen(Qt::white);
        p.setFont(font(14 * 0.75, QFont::Light));
        p.drawText(QRectF(x, y, row.right() - x, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(preset.name));
        // The target spans the whole row and not just the text, while the 8 points between rows
        // belong to no target.
        targets.push_back({pixels(row), *url, {}});
        y += rowHeight + spacing;
    }
    return canvas.finish(std::move(targets));
}

// Keeps no state of its own: what a widget shows comes from the arguments, the presets folder and
// the theme key stored in the timeline entry. The kind strings listed by widgets() are the ones
// render() recognises.
class Widgets final : public WidgetExtension {
public:
    std::vector<WidgetDescription> widgets(const WidgetSystem &system) const override
    {
        using F = WidgetFamily;
        const bool lockScreen = system.majorVersion >= 16;
        std::vector<WidgetDescription> list;
        list.push_back({std::string(kPresetWidget), "Vantor", "Launch with a preset",
                        lockScreen ? std::vector{F::systemSmall, F::accessoryRectangular, F::accessoryCircular}
                                   : std::vector{F::systemSmall}});
        list.push_back({std::string(kMultiPresetWidget), "Vantor", "Quickly launch up to 3 of your favorite presets",
                        {F::systemMedium}});
        // Before version 16 a launch widget stays in the list, but with an empty kind and no
        // families. A missing camera keeps its kind and only loses its families. The list
        // therefore has 11 entries in the same order on every system, and 12 with the capture
        // control.
        const auto launch = [&](std::string kind, std::string description, bool offered) {
            list.push_back({lockScreen ? std::move(kind) : std::string(), "Vantor", std::move(description),
                            lockScreen && offered ? std::vector{F::accessoryCircular} : std::vector<F>{}});
        };
        launch(std::string(kLaunchAppWidget), "Quickly launch Fotaro", true);
        for (int mode = 0; mode < 4; ++mode) {
            std::string label = kModeLabels[mode];
            // Lowers the label for use inside a sentence: "Slow Shutter" becomes "Launch in slow
            // shutter mode".
            for (char &c : label)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            launch(std::string(kCaptureModeWidget) + char('0' + mode), "Launch in " + label + " mode", true);
        }
        for (const int sensor : {2, 0, 1, 3}) {
            std::string label = kCameraLabels[sensor];
            for (char &c : label)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            const bool has = std::find(system.cameras.begin(), system.cameras.end(), sensor) != system.cameras.end();
            launch(std::string(kCameraWidget) + char('0' + sensor), "Launch with the " + label + " active", has);
        }
        if (system.majorVersion >= 18)
            list.push_back({std::string(kCaptureControl), "", "", {F::accessoryCircular}, true});
        return list;
    }

    Timeline placeholder(std::string_view kind) const override
    {
        Timeline timeline;
        // The preset widget's placeholder is always green; the others read the theme.
        timeline.entries.push_back({std::chrono::system_clock::now(), {},
                                    kind == kPresetWidget ? 0 : storedColorThemeKey()});
        // The launch widgets draw nothing from their entry, so one entry stays good and no reload
        // is needed. The capture control does not count as a launch kind and gets atEnd.
        timeline.policy = isLaunchKind(kind) ? ReloadPolicy::never : ReloadPolicy::atEnd;
        return timeline;
    }

    Timeline timeline(std::string_view kind, const WidgetConfiguration &configuration) const override
    {
        Timeline timeline;
        // The theme key is read now and travels with the entry. render() uses that copy, so a
        // theme changed later shows only after a new timeline is made.
        timeline.entries.push_back({std::chrono::system_clock::now(), configuration, storedColorThemeKey()});
        timeline.policy = isLaunchKind(kind) ? ReloadPolicy::never : ReloadPolicy::atEnd;
        return timeline;
    }

    RenderedWidget render(std::string_view kind, WidgetFamily family, const TimelineEntry &entry,
                          const WidgetSystem &system, const std::filesystem::path &folder) const override
    {
        const auto presetsFolder = folder.empty() ? extensions::widgetPresetsFolder() : folder;
        // The two preset kinds return before the shared canvas is created, because they make their
        // own. The multi-preset kind in another family falls through to the empty result at the
        // end.
        if (kind == kPresetWidget)
            return renderPreset(family, entry, presetsFolder);
        if (kind == kMultiPresetWidget && family == WidgetFamily::systemMedium)
            return renderMultiPreset(extensions::loadWidgetPresets(entry.configuration.presetNames, presetsFolder),
                                     entry.colorThemeKey);
        // The launch widgets and the control are drawn at any family's size (a host may
        // ask for one they are not offered in).
        Canvas canvas(family);
        QPainter &p = canvas.painter();
        const QRectF bounds = canvas.bounds();
        if (kind == kLaunchAppWidget) {
            // Takes the shorter side so that the logo stays square and centred in wide families:
            // 48 points in the 76-point circle, 142 in the medium family.
            const double side = std::min(bounds.width(), bounds.height()) - 28;
            drawIcon(p, "ico_vantor_logo", QRectF(bounds.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                     Qt::white);
            return canvas.finish(wholeWidget(canvas, makeWidgetURL("vantorcapture://", {}, "widget")));
        }
        if (kind == kCaptureControl) {
            drawAccessoryBackground(p, bounds, false);
            drawIcon(p, "custom.vantor.logo", bounds.adjusted(18, 18, -18, -18), Qt::white);
            // The control performs an intent, so its target has an empty link, the reverse of the
            // other widgets.
            return canvas.finish({TapTarget{pixels(bounds), {}, "LockedCaptureIntent"}});
        }
        if (const auto mode = suffixNumber(kind, kCaptureModeWidget)) {
            drawAccessoryBackground(p, bounds, false);
            // Same order as kModeLinks, since both are indexed with the same mode.
            static const char *const icons[] = {"ico_camera", "ico_video", "ico_slow_shutter", "ico_timelapse"};
            drawIcon(p, icons[*mode], bounds.adjusted(20, 20, -20, -20), Qt::white);
            return canvas.finish(wholeWidget(canvas, makeWidgetURL(kModeLinks[*mode], {}, "widget")));
        }
        if (const auto sensor = suffixNumber(kind, kCameraWidget)) {
            drawAccessoryBackground(p, bounds, false);
            p.setPen(Qt::white);
            p.setFont(font(15 * 0.75, QFont::DemiBold));
            p.drawText(bounds, Qt::AlignCenter, cameraLabel(*sensor, system));
            return canvas.finish(wholeWidget(
                canvas, makeWidgetURL("vantorcapture://camera", {{"sensor", std::to_string(*sensor)}}, "widget")));
        }
        (void)canvas.finish({});
        // An unknown kind gives a null image without targets; the blank canvas is dropped, so a
        // host can tell this from a drawn widget.
        return {};
    }

private:
    static bool isLaunchKind(std::string_view kind)
    {
        return kind == kLaunchAppWidget || kind.starts_with(kCaptureModeWidget) || kind.starts_with(kCameraWidget);
    }

    static RenderedWidget renderPreset(WidgetFamily family, const TimelineEntry &entry, const std::filesystem::path &folder)
    {
        extensions::PresetWidgetModel model(entry.configuration.presetName);
        // The presets have to be loaded into the model before selectedPreset() is asked, here and
        // in renderSmallPreset().
        model.presets = extensions::loadWidgetPresets(folder);
        const auto theme = WidgetColorTheme::make(entry.colorThemeKey);
        if (family == WidgetFamily::systemSmall)
            return renderSmallPreset(model, theme);
        if (family == WidgetFamily::systemMedium)
            return {};
        Canvas canvas(family);
        QPainter &p = canvas.painter();
        const QRectF bounds = canvas.bounds();
        const auto preset = model.selectedPreset();
        if (family == WidgetFamily::accessoryCircular) {
            drawAccessoryBackground(p, bounds, false);
            drawIcon(p, "ico_preset", bounds.adjusted(20, 20, -20, -20), Qt::white);
        } else {
            QPainterPath capsule;
            capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
            // The clip applies to everything drawn after it, so the icon and text cannot stick out
            // past the rounded ends.
            p.setClipPath(capsule);
            drawAccessoryBackground(p, bounds, true);
            const QRectF content = bounds.adjusted(16, 16, -16, -16);
            double x = content.left();
            // Without a selected preset there is no icon, and the text starts at 16 points; with
            // one it starts at 16 + 24 + 15 = 55.
            if (const auto icon = preset ? extensions::WidgetPreset::icon(preset->captureMode) : std::nullopt) {
                drawIcon(p, *icon, QRectF(x, content.center().y() - 12, 24, 24), Qt::white);
                x += 24 + 15;
            }
            p.setPen(Qt::white);
            // The text is the configured name, or the hint when none is set, while the icon and
            // the link come from the selected preset. It stays on one line and may shrink from
            // 12.75 to 5.1 points before it is cut.
            drawFittedText(p, QRectF(x, content.top(), content.right() - x, content.height()),
                           QString::fromStdString(entry.configuration.presetName.value_or("Edit to choose a preset")),
                           font(17 * 0.75, QFont::Normal), 1, 0.4, Qt::AlignLeft | Qt::AlignVCenter);
        }
        return canvas.finish(wholeWidget(canvas, presetLink(preset)));
    }
};

// The caller takes ownership; LoadedWidgetsPlugin::create() puts the pointer into a unique_ptr.
WidgetExtension *createWidgets() { return new Widgets; }

// Has static storage, so the pointer handed to the host stays valid for as long as the library is
// loaded.
constexpr WidgetsPlugin kWidgetsPlugin{kWidgetsPluginVersion, "Glancery", &createWidgets};

}  // namespace

}  // namespace glancery

// C linkage keeps the symbol's name unmangled, so it can be looked up by the text in
// kWidgetsPluginEntry; the two must stay equal. The visibility attribute exports it even when the
// library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const glancery::WidgetsPlugin *glancery_widgets_plugin(void)
{
    return &glancery::kWidgetsPlugin;
}
