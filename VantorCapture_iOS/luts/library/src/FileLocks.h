#pragma once
// One mutex per file path within the process, so that read-modify-write cycles of one
// file never interleave. Paths are compared in their standardised form.

#include <filesystem>
#include <memory>
#include <mutex>

namespace app::detail {

std::shared_ptr<std::mutex> fileLock(const std::filesystem::path &file);

}  // namespace app::detail
