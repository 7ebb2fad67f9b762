#pragma once
// A LUT file or a folder of the user's LUT library, identified by the standardised
// form of its location: "." components dropped, ".." components applied, symbolic
// links not resolved, a trailing "/" kept. Two values made from differently spelled
// paths of one file compare equal.
//
// Thread rules: plain values.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace app {

// The absolute file URL text of the standardised path ("file:///a/b%20c.cube"):
// relative paths are made absolute against the working directory; bytes outside
// the URL path set are percent-encoded. A path ending in "/" keeps its "/".
std::string standardizedPath(const std::filesystem::path &url);

// The standardised plain path (not percent-encoded; a trailing "/" kept).
std::filesystem::path standardizedFilePath(const std::filesystem::path &url);

class LUTFile {
public:
    explicit LUTFile(std::filesystem::path url);

    // The location as given.
    const std::filesystem::path &url() const { return url_; }
    const std::string &standardizedPath() const { return standardizedPath_; }
    const std::string &id() const { return standardizedPath_; }

    // By standardised path alone.
    friend bool operator==(const LUTFile &a, const LUTFile &b) { return a.standardizedPath_ == b.standardizedPath_; }

private:
    std::filesystem::path url_;
    std::string standardizedPath_;
};

class LUTFolder {
public:
    explicit LUTFolder(std::filesystem::path url);

    const std::filesystem::path &url() const { return url_; }
    const std::string &standardizedPath() const { return standardizedPath_; }
    const std::string &id() const { return standardizedPath_; }
    // The last path component without its extension ("Looks.v2/" gives "Looks").
    std::string displayName() const;

    friend bool operator==(const LUTFolder &a, const LUTFolder &b) { return a.standardizedPath_ == b.standardizedPath_; }

private:
    std::filesystem::path url_;
    std::string standardizedPath_;
};

}  // namespace app

template<> struct std::hash<app::LUTFile> {
    std::size_t operator()(const app::LUTFile &file) const noexcept
    {
        return std::hash<std::string>{}(file.standardizedPath());
    }
};
