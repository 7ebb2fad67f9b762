#include <VantorAppKit/AppVersion.h>

#include <VantorAppKit/AppEnvironment.h>

#include <charconv>
#include <tuple>
#include <vector>

namespace appkit {

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-'))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // from_chars takes "-" only before digits, so "-" alone and "--1" fail above.
    return value;
}

AppVersion AppVersion::from(const std::optional<std::string> &shortVersion, const std::optional<std::string> &build)
{
    if (!shortVersion || !build)
        return {};
    std::vector<std::string_view> pieces;
    std::string_view rest = *shortVersion;
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const auto piece = rest.substr(0, dot);
        if (!piece.empty())
            pieces.push_back(piece);
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    auto field = [&](std::size_t i) { return i < pieces.size() ? parseInteger(pieces[i]).value_or(0) : 0; };
    return AppVersion{field(0), field(1), field(2), parseInteger(*build).value_or(0)};
}

AppVersion AppVersion::current() { return from(infoText("CFBundleShortVersionString"), infoText("CFBundleVersion")); }

std::string AppVersion::string() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." +
           std::to_string(build);
}

std::expected<nlohmann::ordered_json, EncodingError> CustomObjectCoding<AppVersion>::encode(const AppVersion &v)
{
    nlohmann::ordered_json json;
    json["major"] = v.major;
    json["minor"] = v.minor;
    json["patch"] = v.patch;
    json["build"] = v.build;
    return json;
}

std::expected<AppVersion, DecodingError> CustomObjectCoding<AppVersion>::decode(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::unexpected(DecodingError{DecodingError::Kind::typeMismatch, "", "not a keyed record"});
    AppVersion version;
    for (auto [key, field] : {std::pair{"major", &version.major}, std::pair{"minor", &version.minor},
                              std::pair{"patch", &version.patch}, std::pair{"build", &version.build}}) {
        const auto it = json.find(key);
        if (it == json.end())
            return std::unexpected(DecodingError{DecodingError::Kind::keyNotFound, key, "missing"});
        if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
            *field = it->get<std::int64_t>();
        else
            return std::unexpected(DecodingError{DecodingError::Kind::typeMismatch, key, "not an integer"});
    }
    return version;
}

std::string_view text(AppLaunchType type)
{
    switch (type) {
    case AppLaunchType::sameVersion: return "sameVersion";
    case AppLaunchType::firstLaunch: return "firstLaunch";
    case AppLaunchType::maintenenceRelease: return "maintenenceRelease";
    case AppLaunchType::featureRelease: return "featureRelease";
    case AppLaunchType::landmarkRelease: return "landmarkRelease";
    case AppLaunchType::downgrade: return "downgrade";
    }
    return "";
}

AppLaunchType launchType(const std::optional<AppVersion> &stored, const AppVersion &running)
{
    if (!stored)
        return AppLaunchType::firstLaunch;
    const auto was = std::tuple(stored->major, stored->minor, stored->patch);
    const auto is = std::tuple(running.major, running.minor, running.patch);
    if (is < was)
        return AppLaunchType::downgrade;
    if (running.major > stored->major)
        return AppLaunchType::landmarkRelease;
    if (running.minor > stored->minor)
        return AppLaunchType::featureRelease;
    if (running.patch > stored->patch)
        return AppLaunchType::maintenenceRelease;
    return AppLaunchType::sameVersion;
}

std::optional<AppVersion> AppLaunchInfo::lastAppVersion()
{
    return customObject<AppVersion>(*standardDefaults(), kAppVersionKey);
}

AppLaunchType AppLaunchInfo::launchType() { return appkit::launchType(lastAppVersion(), AppVersion::current()); }

void AppLaunchInfo::saveCurrentAppVersion()
{
    (void)setCustomObject(*standardDefaults(), AppVersion::current(), kAppVersionKey);
}

}  // namespace appkit
