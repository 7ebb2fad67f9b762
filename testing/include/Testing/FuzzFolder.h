#pragma once
// A fuzzer's own folder: made once, on a memory file system where there is one (its
// syncs cost nothing there), and removed with all it holds when the fuzzer exits.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace testing_support {

// A new folder named `<prefix>-XXXXXX` in /dev/shm (else the temporary folder); the
// process aborts when none can be made.
inline std::filesystem::path makeFuzzFolder(std::string_view prefix)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path shm("/dev/shm");
    std::string pattern =
        ((fs::is_directory(shm, ec) ? shm : fs::temp_directory_path()) / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    // Removed when the fuzzer exits.
    static const struct Remove {
        fs::path folder;
        ~Remove()
        {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } remove{pattern};
    return fs::path(pattern);
}

}  // namespace testing_support
