// The one object of a test program that names the build tree's absolute path
// (VANTOR_BUILD_ROOT, set on this file alone by testing/CMakeLists.txt).

#include <Testing/BuildPaths.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

const char *testing_support::buildTreePath(const char *relative)
{
    // Never destroyed: a block still running on a pool thread at exit may ask.
    static std::mutex &mutex = *new std::mutex;
    static std::map<std::string, std::string> &paths = *new std::map<std::string, std::string>;
    const std::lock_guard lock(mutex);
    auto [entry, inserted] = paths.try_emplace(relative);
    if (inserted) {
        std::string path = (std::filesystem::path(VANTOR_BUILD_ROOT) / relative).lexically_normal().string();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        entry->second = std::move(path);
    }
    return entry->second.c_str();
}
