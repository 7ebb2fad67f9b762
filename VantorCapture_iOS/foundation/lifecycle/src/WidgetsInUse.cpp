/*
 * Counts the entries of a JSON list, checking the size before parsing so that an oversized file is
 * never loaded.
 */
#include <App/Lifecycle/WidgetsInUse.h>

#include <nlohmann/json.hpp>

#include <fstream>

namespace app {

std::optional<std::size_t> widgetConfigurationCount(const std::filesystem::path &file)
{
    constexpr std::uintmax_t kMaxBytes = 4 * 1024 * 1024;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaxBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which fails the array test. An
    // empty list gives 0, not none.
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_array())
        return std::nullopt;
    return json.size();
}

}  // namespace app
