#pragma once
// A file of this process's own in the temporary folder, for the input a reference tool
// reads: made with mkstemps (a name no other run, not even of the same benchmark at the
// same time, can have), removed when the object goes.

#include <filesystem>
#include <string>

namespace bench {

class TemporaryFile {
public:
    // `<temp>/<stem>-XXXXXX<suffix>`; throws std::runtime_error when it cannot be made.
    explicit TemporaryFile(const std::string &stem, const std::string &suffix = "");
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    TemporaryFile(TemporaryFile &&other) noexcept;
    TemporaryFile &operator=(TemporaryFile &&) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace bench
