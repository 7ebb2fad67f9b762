#pragma once
// Test helpers: a temporary folder for files, the committed fixtures, and a process
// locale whose decimal separator is a comma.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lutrix::test {

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // Writes `bytes` to a file of that name in the folder and returns its path.
    std::filesystem::path write(const std::string &name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

// The whole content of a file.
std::string readFile(const std::filesystem::path &file);

// A committed fixture of tests/data.
std::filesystem::path fixture(const std::string &name);

// Switches the process locale to a German one (comma decimal separator) for its
// lifetime, generating it into the build folder when the system has none. `active()`
// is false, with `reason()`, when no such locale can be had.
class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale &) = delete;
    CommaDecimalLocale &operator=(const CommaDecimalLocale &) = delete;

    bool active() const { return active_; }
    const std::string &reason() const { return reason_; }

private:
    bool active_ = false;
    std::string reason_;
    bool setLocPath_ = false;               // LOCPATH was changed here
    std::optional<std::string> oldLocPath_;  // and held this before
};

}  // namespace lutrix::test
