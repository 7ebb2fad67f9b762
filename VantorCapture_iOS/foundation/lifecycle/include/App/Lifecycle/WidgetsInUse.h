#pragma once
// How many widgets the widget host keeps placed: the entries of its
// "<app group container>/widgets/configurations.json" (a JSON list).
//
// Thread rules: any thread.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace app {

// The number of entries of the list in `file`; none when the file is missing,
// cannot be read, is larger than 4 MiB or holds no JSON list.
std::optional<std::size_t> widgetConfigurationCount(const std::filesystem::path &file);

}  // namespace app
