#include <App/Constants/Constants.h>

#ifndef VANTOR_APP_VERSION
#error "VANTOR_APP_VERSION must be defined by the build"
#endif
#ifndef VANTOR_BUILD_NUMBER
#define VANTOR_BUILD_NUMBER "1"
#endif

namespace app {

const InfoDictionary &mainBundleInfo()
{
    static const InfoDictionary info{
        {"CFBundleShortVersionString", std::string(VANTOR_APP_VERSION)},
        {"CFBundleVersion", std::string(VANTOR_BUILD_NUMBER)},
        {"CFBundleIdentifier", std::string("com.vantor.capture")},
    };
    return info;
}

const std::vector<std::string> &supportedExternalAccessoryProtocols()
{
    static const std::vector<std::string> protocols{"com.vantor.voltshell", "com.vantor.voltshell2"};
    return protocols;
}

std::string infoText(const InfoDictionary &info, std::string_view key)
{
    const auto it = info.find(std::string(key));
    if (it == info.end())
        return {};
    if (const auto *text = std::get_if<std::string>(&it->second))
        return *text;
    return {};
}

const std::string &currentAppVersion()
{
    static const std::string version = infoText(mainBundleInfo(), "CFBundleShortVersionString");
    return version;
}

const std::string &currentBuildNumber()
{
    static const std::string build = infoText(mainBundleInfo(), "CFBundleVersion");
    return build;
}

}  // namespace app
