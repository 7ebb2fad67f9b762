#pragma once
// Folders for tests that make local (AF_UNIX) sockets. A socket's path has room for
// 107 bytes, and the temporary folder a test runs in may already use much of that,
// so such a test makes its folder with a short name, and in /tmp when the temporary
// folder's own path is too long.

#include <sys/un.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

// The most bytes a local socket's path may have.
inline constexpr std::size_t kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// A new empty folder of this process, mode 0700, named "<prefix>.XXXXXX", in which a
// relative path of `room` bytes still fits a local socket: in the temporary folder
// when its path leaves that room, else in /tmp. Empty when it cannot be made. The
// caller removes it.
inline std::filesystem::path makeShortFolder(const std::string &prefix, std::size_t room)
{
    std::error_code error;
    std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    const std::size_t name = 1 + prefix.size() + 7 + 1;  // "/<prefix>.XXXXXX/"
    if (error || parent.native().size() + name + room > kMaxSocketPathBytes)
        parent = "/tmp";
    std::string pattern = (parent / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

}  // namespace testing_support
