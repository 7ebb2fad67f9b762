// The values the host and the plug-in share: links, families, theme colours, zoom steps.
#include <Glancery/Widgets.h>

#include <algorithm>
#include <cctype>

namespace glancery {

namespace {

// Both sides are lowered byte by byte. The casts to unsigned char are needed because tolower is
// undefined for negative values, which a plain char can hold for bytes above 127.
bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// Works on bytes, so a UTF-8 character outside ASCII becomes several escapes: "é" is the bytes C3
// A9 and gives %C3%A9.
std::string percentEncoded(std::string_view value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            // The high four bits come first, so a space, 0x20, becomes %20.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> makeWidgetURL(std::string_view link,
                                         const std::vector<std::pair<std::string, std::string>> &queryItems,
                                         const std::optional<std::string> &source)
{
    const auto colon = link.find(':');
    // The npos test also covers an empty link, so link[0] is read only when it exists. A link with
    // its own query or fragment is refused because the items are appended behind a new question
    // mark.
    if (colon == 0 || colon == std::string_view::npos || link.find_first_of("?# ") != std::string_view::npos ||
        !std::isalpha(static_cast<unsigned char>(link[0])))
        return std::nullopt;
    std::string url(link);
    auto items = queryItems;
    // The source comes after the caller's items. With neither items nor a source the link is
    // returned unchanged.
    if (source)
        items.emplace_back("source", *source);
    for (std::size_t i = 0; i < items.size(); ++i)
        url += (i == 0 ? "?" : "&") + percentEncoded(items[i].first) + "=" + percentEncoded(items[i].second);
    return url;
}

std::string_view name(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall: return "small";
    case WidgetFamily::systemMedium: return "medium";
    case WidgetFamily::accessoryCircular: return "circular";
    case WidgetFamily::accessoryRectangular: return "rectangular";
    }
    return "small";
}

std::optional<WidgetFamily> widgetFamily(std::string_view text)
{
    // Comparing with name() keeps the two directions in step; a new family must be added to this
    // list as well as to the switches.
    for (const auto family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::accessoryCircular,
                              WidgetFamily::accessoryRectangular})
        if (name(family) == text)
            return family;
    return std::nullopt;
}

QSize pointSize(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall: return {170, 170};
    case WidgetFamily::systemMedium: return {364, 170};
    case WidgetFamily::accessoryCircular: return {76, 76};
    case WidgetFamily::accessoryRectangular: return {172, 76};
    }
    return {170, 170};
}

WidgetColorTheme WidgetColorTheme::make(std::int64_t key)
{
    static constexpr QRgb accents[] = {0xffc7d718, 0xffff570f, 0xff1e90ff, 0xff2ec4dd};
    WidgetColorTheme theme;
    // Only the title colour depends on the key. The range check guards the index, so -1 and 4 both
    // take entry 0.
    theme.titleTextColor = accents[key >= 0 && key <= 3 ? key : 0];
    return theme;
}

int telephotoZoomStep(std::string_view m)
{
    const auto has = [&](std::string_view part) { return containsIgnoringCase(m, part); };
    if (has("iPhone 12") && has("Pro Max"))
        return 3;
    if ((has("iPhone 13") || has("iPhone 14")) && has("Pro"))
        return 4;
    // "iPhone 15 Pro Max" contains "Max", fails this test and reaches the 5 below, while "iPhone
    // 15 Pro" stops here with 4.
    if (has("iPhone 15") && has("Pro") && m.find("Max") == std::string_view::npos)
        return 4;
    if ((has("iPhone 15") && has("Pro Max")) || (has("iPhone 16") && has("Pro")))
        return 5;
    return 2;
}

}  // namespace glancery
