/*
 * Turns a photo's EXIF lens record into a display line by first recognising the device. The
 * lens-model text is cut at "front" or "back" to get the device name, and that name picks a
 * focal-length table from an ordered rule list. The photo's own focal length and zoom then pick
 * one back camera of the table. An unknown device gives no line at all, while a known device with
 * no fitting camera still gets one.
 */
#include <App/PhotoCapture/BuiltInCameraNames.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

namespace app {

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view pattern)
{
    // The unsigned char parameter matters: std::tolower is undefined for a negative char, which a
    // non-ASCII byte can be.
    auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

bool containsExactly(std::string_view text, std::string_view word) { return text.find(word) != text.npos; }

// No "Pro", "Plus" or "Max" in the name (case-sensitive).
bool standard(std::string_view name)
{
    return !containsExactly(name, "Pro") && !containsExactly(name, "Plus") && !containsExactly(name, "Max");
}

bool neitherProNorMax(std::string_view name) { return !containsExactly(name, "Pro") && !containsExactly(name, "Max"); }

struct DeviceRule {
    std::function<bool(std::string_view)> matches;
    FocalLengthTable table;
};

const std::vector<DeviceRule> &deviceRules()
{
    using S = CameraSensor;
    auto has = [](std::string_view n, std::string_view p) { return containsIgnoringCase(n, p); };
    // The first match wins, so order matters: "iPhone X" is also found inside "iPhone XR" and
    // "iPhone XS", which therefore come earlier, and "iPad mini" precedes plain "iPad". The
    // lambdas capture by value because the static list outlives the call that builds it.
    static const std::vector<DeviceRule> rules = {
        {[=](auto n) { return has(n, "iPhone SE") && standard(n) && !containsExactly(n, "generation"); }, {{S::wide, 29}}},
        {[=](auto n) { return has(n, "iPhone 6s") && (standard(n) || has(n, "Plus")); }, {{S::wide, 29}}},
        {[=](auto n) { return has(n, "iPhone 7") && standard(n); }, {{S::wide, 28}}},
        {[=](auto n) { return has(n, "iPhone 8") && standard(n); }, {{S::wide, 28}}},
        {[=](auto n) { return (has(n, "iPhone 7") && has(n, "Plus")) || (has(n, "iPhone 8") && has(n, "Plus")); },
         {{S::wide, 28}, {S::tele, 56}}},
        {[=](auto n) {
             return (has(n, "iPhone SE (2nd generation)") || has(n, "iPhone SE (3rd generation)")) && standard(n);
         },
         {{S::wide, 28}}},
        {[=](auto n) { return has(n, "iPhone XR") && standard(n); }, {{S::wide, 26}}},
        {[=](auto n) { return has(n, "iPhone XS") && standard(n); }, {{S::wide, 26}, {S::tele, 52}}},
        {[=](auto n) { return has(n, "iPhone X") && standard(n); }, {{S::wide, 28}, {S::tele, 52}}},
        {[=](auto n) {
             // Plus passes, since only Pro and Max are turned away: "iPhone 14 Plus" gets this
             // table, while "iPhone 14 Pro" returns false and goes on to a later rule.
             for (auto device : {"iPhone 11", "iPhone 12", "iPhone 13", "iPhone 14", "iPhone 15", "iPhone 16"})
                 if (has(n, device))
                     return neitherProNorMax(n);
             return false;
         },
         {{S::ultraWide, 13}, {S::wide, 26}}},
        {[=](auto n) { return (has(n, "iPhone 11") && has(n, "Pro")) || (has(n, "iPhone 12") && has(n, "Pro")); },
         {{S::ultraWide, 13}, {S::wide, 26}, {S::tele, 52}}},
        {[=](auto n) { return has(n, "iPhone 13") && has(n, "Pro"); }, {{S::ultraWide, 13}, {S::wide, 26}, {S::tele, 77}}},
        {[=](auto n) {
             // The 15 Pro shares the 77 mm telephoto of the 14 Pro models; the Max test leaves the
             // 15 Pro Max to the next rule, with 120 mm.
             return (has(n, "iPhone 14") && has(n, "Pro")) ||
                    (has(n, "iPhone 15") && has(n, "Pro") && !containsExactly(n, "Max"));
         },
         {{S::ultraWide, 13}, {S::wide, 24}, {S::tele, 77}}},
        {[=](auto n) { return (has(n, "iPhone 15") && has(n, "Pro Max")) || (has(n, "iPhone 16") && has(n, "Pro")); },
         {{S::ultraWide, 13}, {S::wide, 24}, {S::tele, 120}}},
        {[=](auto n) { return has(n, "iPad mini") && standard(n); }, {{S::wide, 31}}},
        {[=](auto n) { return has(n, "iPad") && has(n, "Pro") && !containsExactly(n, "Max"); },
         {{S::wide, 29}, {S::ultraWide, 12}}},
        {[=](auto n) { return has(n, "iPad") && standard(n); }, {{S::wide, 28}}},
    };
    return rules;
}

std::string trimmed(std::string_view text)
{
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::optional<FocalLengthTable> builtInFocalLengths(std::string_view deviceName)
{
    for (const auto &rule : deviceRules())
        if (rule.matches(deviceName))
            return rule.table;
    return std::nullopt;
}

std::string_view cameraName(CameraSensor sensor)
{
    switch (sensor) {
    case CameraSensor::wide: return "Wide Camera";
    case CameraSensor::ultraWide: return "Ultra Wide Camera";
    case CameraSensor::tele: return "Telephoto Camera";
    case CameraSensor::front: return "Front Camera";
    }
    return "Unknown Lens";
}

std::string lensDescriptionText(std::string_view name, std::optional<int> focalLength,
                                const std::optional<std::string> &aperture)
{
    std::string text(name);
    if (focalLength)
        text += " \u2013 " + std::to_string(*focalLength) + "mm";
    if (aperture)
        text += (focalLength ? " " : " \u2013 ") + *aperture;
    return text;
}

std::optional<CameraSensor> LensInfo::builtInSensor(std::string_view deviceName) const
{
    const auto table = builtInFocalLengths(deviceName);
    if (!focalLength35mm || !table)
        return std::nullopt;
    const double full = *focalLength35mm;
    // Dividing by the digital zoom gives back the lens's own focal length: 52 mm at zoom 2 is 26,
    // the wide camera.
    const double c = digitalZoomFactor ? full / *digitalZoomFactor : full;
    auto near = [&](double target) -> std::optional<CameraSensor> {
        // The cameras of a table lie at least 11 mm apart, so at most one can fit within 1.5 mm
        // and the map's order does not matter.
        for (const auto &[sensor, length] : *table)
            if (std::fabs(length - target) < 1.5)
                return sensor;
        return std::nullopt;
    };
    if (auto sensor = near(c))
        return sensor;
    // A second try at half the length: 52 mm at zoom 1 on an iPhone 13 Pro fits nothing, but 26
    // fits its wide camera.
    if (digitalZoomFactor)
        if (auto sensor = near(c * 0.5))
            return sensor;
    // The last resort is the longest camera still shorter than the photo's undivided focal length,
    // such as wide (26) for 60 mm on an iPhone 13 Pro. It stays empty when no camera is shorter.
    std::optional<CameraSensor> below;
    double best = 0;
    for (const auto &[sensor, length] : *table)
        if (length < full && (!below || length > best)) {
            below = sensor;
            best = length;
        }
    return below;
}

std::optional<std::string> LensInfo::builtInCameraDescription() const
{
    if (make != "Apple" || !model)
        return std::nullopt;
    const std::string &text = *model;
    std::string word = "front";
    auto at = text.find(word);
    if (at == std::string::npos) {
        word = "back";
        at = text.find(word);
    }
    if (at == std::string::npos)
        return std::nullopt;
    // For "iPhone 13 Pro back triple camera" the cut is at 14, and trimming the trailing space
    // leaves the name the rules look for.
    const auto device = trimmed(std::string_view(text).substr(0, at));
    const auto table = builtInFocalLengths(device);
    if (!table)
        return std::nullopt;

    std::string name;
    std::optional<int> focal;
    // With a single back camera there is nothing to choose, so the photo needs no focal length of
    // its own here.
    if (word == "back" && table->size() == 1) {
        name = "Rear Camera";
        if (auto wide = table->find(CameraSensor::wide); wide != table->end())
            focal = static_cast<int>(wide->second);
    } else if (word == "front") {
        // The tables hold back cameras only: a front photo is named after the front
        // camera whatever its focal length would match.
        name = std::string(cameraName(CameraSensor::front));
    } else if (auto sensor = builtInSensor(device)) {
        name = std::string(cameraName(*sensor));
        // The length shown is the table's, not the photo's: a 52 mm crop of the 26 mm camera reads
        // 26mm.
        if (auto entry = table->find(*sensor); entry != table->end())
            focal = static_cast<int>(entry->second);
    } else {
        name = "Unknown Lens";
    }

    std::optional<std::string> aperture;
    if (auto f = text.find("f/"); f != std::string::npos) {
        std::string a;
        // Runs to the end of the text and replaces every f on the way, so "f/1.5" becomes "ƒ/1.5".
        for (char ch : trimmed(std::string_view(text).substr(f)))
            a += ch == 'f' ? std::string("\u0192") : std::string(1, ch);
        aperture = a;
    }
    return lensDescriptionText(name, focal, aperture);
}

}  // namespace app
