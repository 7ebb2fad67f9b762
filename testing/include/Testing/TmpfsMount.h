#pragma once
// A small tmpfs a test mounts as a "drive" or a full disk (root on the test machines),
// unmounted (lazily, whatever still holds it) when the object goes. A test skips when
// the system refuses the mount (`refusal()` says why).

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

class TmpfsMount {
public:
    // Mounts a tmpfs of `size` (mount's notation: "96k", "8m") at the existing folder `at`.
    TmpfsMount(std::filesystem::path at, const std::string &size) : at_(std::move(at))
    {
        if (::mount("vantor-test", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            refusal_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    ~TmpfsMount()
    {
        if (refusal_.empty())
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return refusal_.empty(); }
    const std::string &refusal() const { return refusal_; }

private:
    std::filesystem::path at_;
    std::string refusal_;
};

}  // namespace testing_support
