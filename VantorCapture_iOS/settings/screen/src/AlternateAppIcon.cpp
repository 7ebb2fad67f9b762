/*
 * Paints the icons with QPainter and keeps the chosen name in one function-local static, with the
 * store it is saved to in another. restoreAlternateAppIcon is the launch step: it sets the store,
 * loads the name from it and applies the window icon, replacing any choice made earlier in memory.
 * setAlternateAppIcon checks a name against allCases, then updates the memory copy, the store and
 * the window icon before it runs the completion. Neither static is locked.
 */
#include <App/SettingsScreen/AlternateAppIcon.h>

#include <Platform/Defaults/Suite.h>

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace app {

namespace {
constexpr std::string_view kIconKey = "com.vantor.capture.alternateIconName";

// Empty means the primary icon. A restored name that matches no icon stays here as it is, and
// current() falls back to the first icon.
std::optional<std::string> &storedName()
{
    static std::optional<std::string> name;
    return name;
}

std::shared_ptr<platform::defaults::Suite> &iconStore()
{
    static std::shared_ptr<platform::defaults::Suite> store;
    return store;
}

// Each size is painted on its own rather than scaled from one picture, so the mark's minimum line
// width holds at the small ones.
void applyWindowIcon(const AlternateAppIcon &chosen)
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(chosen.preview(size));
    QGuiApplication::setWindowIcon(icon);
}

struct Artwork {
    QColor top, bottom, mark;
};

Artwork artwork(AlternateAppIcon::Kind kind)
{
    switch (kind) {
    case AlternateAppIcon::community1: return {QColor(0x30, 0x2B, 0x63), QColor(0x0F, 0x0C, 0x29), QColor(0xFF, 0xC8, 0x57)};
    case AlternateAppIcon::greenTheme: return {QColor(0x22, 0x22, 0x22), QColor(0x09, 0x09, 0x0B), QColor(0xC7, 0xD7, 0x18)};
    case AlternateAppIcon::orangeTheme: return {QColor(0x22, 0x22, 0x22), QColor(0x09, 0x09, 0x0B), QColor(0xFF, 0x57, 0x0F)};
    case AlternateAppIcon::blueTheme: return {QColor(0x22, 0x22, 0x22), QColor(0x09, 0x09, 0x0B), QColor(0x1E, 0x90, 0xFF)};
    case AlternateAppIcon::classicTheme: return {QColor(0x22, 0x22, 0x22), QColor(0x09, 0x09, 0x0B), QColor(0x2E, 0xC4, 0xDD)};
    case AlternateAppIcon::classic: return {QColor(0xEC, 0xED, 0xF2), QColor(0xB4, 0xB4, 0xB4), QColor(0x26, 0x26, 0x26)};
    case AlternateAppIcon::blueHour: return {QColor(0x1B, 0x3B, 0x6F), QColor(0x06, 0x10, 0x2A), QColor(0xF2, 0xF2, 0xF2)};
    case AlternateAppIcon::contrast: return {QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0x00)};
    case AlternateAppIcon::gradient: return {QColor(0xFF, 0x57, 0x0F), QColor(0x7B, 0x1F, 0xA2), QColor(0xFF, 0xFF, 0xFF)};
    }
    // Reached only by a value outside the enum, as the switch covers each kind.
    return {Qt::black, Qt::black, Qt::white};
}
}  // namespace

const std::array<AlternateAppIcon, 9> &AlternateAppIcon::allCases()
{
    // The primary icon must stay first: current() and setAlternateAppIcon take element 0 as the
    // default.
    static const std::array<AlternateAppIcon, 9> all = {
        AlternateAppIcon(community1), AlternateAppIcon(greenTheme), AlternateAppIcon(orangeTheme),
        AlternateAppIcon(blueTheme),  AlternateAppIcon(classicTheme), AlternateAppIcon(classic),
        AlternateAppIcon(blueHour),   AlternateAppIcon(contrast),    AlternateAppIcon(gradient)};
    return all;
}

AlternateAppIcon AlternateAppIcon::current()
{
    if (const auto name = alternateIconName())
        for (const auto &icon : allCases())
            if (*name == icon.iconName())
                return icon;
    return allCases()[0];
}

const char *AlternateAppIcon::title() const
{
    static const char *titles[] = {"Community Icon #1", "Green", "Orange", "Blue", "Classic Blue",
                                   "Vantor Classic", "Blue Hour", "Contrast", "Gradient"};
    // Indexed by the enum's value, so the order must follow Kind: blueHour is 6 and gives "Blue
    // Hour".
    return titles[kind_];
}

const char *AlternateAppIcon::iconName() const
{
    // Same order rule as the titles. These names are also what is saved, so renaming one turns a
    // stored choice into the primary icon.
    static const char *names[] = {"Community1", "GreenTheme", "OrangeTheme", "BlueTheme", "ClassicTheme",
                                  "Classic", "BlueHour", "Contrast", "Gradient"};
    return names[kind_];
}

QPixmap AlternateAppIcon::preview(int size) const
{
    const Artwork art = artwork(kind_);
    QPixmap icon(size, size);
    // A new pixmap's contents are undefined; the corners outside the rounded square need this
    // clearing.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, art.top);
    fill.setColorAt(1, art.bottom);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    p.fillPath(square, fill);
    // The aperture mark: a ring and six blades.
    const QPointF c(size / 2.0, size / 2.0);
    const double r = size * 0.3;
    // The line is 7% of the size but at least 1: 4.48 at 64, and 1 instead of 0.7 at 10.
    p.setPen(QPen(art.mark, std::max(1.0, size * 0.07)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    for (int i = 0; i < 6; ++i) {
        // Blades start 60 degrees apart at 0.35 of the radius and end on the ring 0.9 radians
        // further round, which slants them. At size 100 the first runs from (60.5, 50) to about
        // (68.6, 73.5).
        const double a = i * M_PI / 3;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r * 0.35,
                   c + QPointF(std::cos(a + 0.9), std::sin(a + 0.9)) * r);
    }
    return icon;
}

std::optional<std::string> alternateIconName() { return storedName(); }

void restoreAlternateAppIcon(std::shared_ptr<platform::defaults::Suite> store)
{
    iconStore() = std::move(store);
    storedName() = iconStore() ? iconStore()->string(kIconKey) : std::nullopt;
    applyWindowIcon(AlternateAppIcon::current());
}

void setAlternateAppIcon(std::optional<std::string> name, std::function<void(std::optional<std::string>)> completion)
{
    const AlternateAppIcon *chosen = &AlternateAppIcon::allCases()[0];
    if (name) {
        chosen = nullptr;
        for (const auto &icon : AlternateAppIcon::allCases())
            if (*name == icon.iconName())
                chosen = &icon;
        // Rejected before the name, store or window icon is touched.
        if (!chosen) {
            if (completion)
                completion("The icon \"" + *name + "\" is not one of the app's icons.");
            return;
        }
    }
    // "Community1" and no name both end as empty, so the primary icon has a single stored form.
    storedName() = chosen->isPrimary() ? std::nullopt : std::optional<std::string>(chosen->iconName());
    if (iconStore())
        (void)iconStore()->set(kIconKey, storedName() ? std::optional<platform::defaults::Value>(*storedName())
                                                      : std::nullopt);
    applyWindowIcon(*chosen);
    if (completion)
        completion(std::nullopt);
}

}  // namespace app
