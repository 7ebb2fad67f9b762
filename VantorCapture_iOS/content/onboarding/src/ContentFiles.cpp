/*
 * Locates the content folder and turns its property lists into typed values, or into a
 * ContentReadError that says what failed. The folder is worked out again on each call, so a new
 * override applies from the next lookup. A reader calls readResource for the bytes, rootDictionary
 * to decode them, then text or texts for each key, and can stop at the first error. Image and list
 * names both pass isPlainName before they are joined to the folder.
 */
#include "ContentFiles.h"

#include <App/OnboardingContent/ContentResources.h>

#include <Platform/Defaults/PropertyList.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace app {

namespace {

// A function-local static is built on first use, whatever the order of static initialisation, and
// the returned reference lets the setter write to it.
std::optional<std::filesystem::path> &overrideDirectory()
{
    static std::optional<std::filesystem::path> directory;
    return directory;
}

// A plain file name: no folder parts, nothing hidden.
bool isPlainName(std::string_view name)
{
    // "../x" fails on its first character and "a/../x" on the slash. A null character is refused
    // because system calls would end the path there.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> installedContentDirectory(const std::filesystem::path &executable)
{
    std::error_code ec;
    const auto folder = executable.parent_path() / VANTOR_INSTALLED_CONTENT_DIR;
    // The error_code form makes a missing folder a plain false rather than an exception.
    if (!std::filesystem::is_directory(folder, ec))
        return std::nullopt;
    // Folds any ".." out of the path as text only; symbolic links are not resolved.
    return folder.lexically_normal();
}

std::filesystem::path contentResourcesDirectory()
{
    if (overrideDirectory())
        return *overrideDirectory();
    // A variable that is set but empty counts as unset; an empty folder would make every later
    // path relative to the working directory.
    if (const char *dir = std::getenv("VANTOR_CONTENT_DIR"); dir && *dir)
        return dir;
    // Looked up once: the program does not move while it runs.
    static const std::optional<std::filesystem::path> installed = [] {
        std::error_code ec;
        // Where /proc is not available this sets ec, and the lookup falls through to the last
        // choice. That outcome is kept for the whole run as well.
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::nullopt : installedContentDirectory(self);
    }();
    if (installed)
        return *installed;
    // This is the macro fixed at build time, not the environment variable of the same name read
    // above.
    return VANTOR_CONTENT_DIR;
}

void setContentResourcesDirectory(std::optional<std::filesystem::path> directory)
{
    overrideDirectory() = std::move(directory);
}

std::optional<std::filesystem::path> contentImage(std::string_view name)
{
    if (!isPlainName(name))
        return std::nullopt;
    const auto folder = contentResourcesDirectory() / "images";
    // The card reads the pixels per point from the "@2x" / "@3x" of the file's name.
    for (const char *extension : {".png", ".jpg"})
        for (const char *scale : {"", "@2x", "@3x"}) {
            // The suffix is appended, not swapped in as an extension, so a name with a dot stays
            // whole: "a.b" gives "a.b.png".
            auto path = folder / (std::string(name) + scale + extension);
            std::error_code ec;
            if (std::filesystem::is_regular_file(path, ec))
                return path;
        }
    return std::nullopt;
}

std::string ContentReadError::text() const
{
    const char *what = "missing file";
    switch (kind) {
    case Kind::missingFile: what = "missing file"; break;
    case Kind::notADictionary: what = "not a dictionary"; break;
    case Kind::missingKey: what = "missing key"; break;
    case Kind::wrongType: what = "wrong type"; break;
    case Kind::badValue: what = "bad value"; break;
    }
    return detail.empty() ? what : std::string(what) + ": " + detail;
}

namespace content_files {

std::expected<std::vector<std::uint8_t>, ContentReadError> readResource(std::string_view name)
{
    if (!isPlainName(name))
        return std::unexpected(ContentReadError{ContentReadError::Kind::missingFile, std::string(name)});
    const auto path = contentResourcesDirectory() / (std::string(name) + ".plist");
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec))
        return std::unexpected(ContentReadError{ContentReadError::Kind::missingFile, path.string()});
    // Checked before reading, so an oversized file is never loaded into memory.
    if (size > platform::defaults::kMaxPropertyListBytes)
        return std::unexpected(ContentReadError{ContentReadError::Kind::notADictionary, path.string() + ": too large"});
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without end-of-file and is caught here.
    // An empty file passes as zero bytes and is left to the decoder.
    if (!in.good() && !in.eof())
        return std::unexpected(ContentReadError{ContentReadError::Kind::missingFile, path.string()});
    return bytes;
}

std::expected<Dictionary, ContentReadError> rootDictionary(std::span<const std::uint8_t> bytes)
{
    auto value = platform::defaults::decodePropertyList(bytes);
    if (!value)
        return std::unexpected(ContentReadError{ContentReadError::Kind::notADictionary, value.error().text()});
    const auto *dictionary = value->dictionary();
    if (!dictionary)
        return std::unexpected(ContentReadError{ContentReadError::Kind::notADictionary,
                                                std::string("root is ") + std::string(typeName(value->type()))});
    // Copied out, because the decoded value that owns the dictionary ends with this function.
    return *dictionary;
}

namespace {

// The pointer leads into root, so it is valid only while that dictionary lives unchanged.
std::expected<const platform::defaults::Value *, ContentReadError> member(const Dictionary &root, std::string_view key)
{
    const auto it = root.find(key);
    if (it == root.end())
        return std::unexpected(ContentReadError{ContentReadError::Kind::missingKey, std::string(key)});
    return &it->second;
}

ContentReadError wrongType(std::string_view key, std::string_view expected, const platform::defaults::Value &value)
{
    return ContentReadError{ContentReadError::Kind::wrongType, std::string(key) + ": " + std::string(expected) +
                                                                   " expected, " +
                                                                   std::string(typeName(value.type())) + " found"};
}

}  // namespace

std::expected<std::string, ContentReadError> text(const Dictionary &root, std::string_view key)
{
    auto value = member(root, key);
    if (!value)
        return std::unexpected(value.error());
    // An empty string is a valid value here; only an absent key or another type is an error.
    if (const auto *s = (*value)->string())
        return *s;
    return std::unexpected(wrongType(key, "string", **value));
}

std::expected<std::vector<std::string>, ContentReadError> texts(const Dictionary &root, std::string_view key)
{
    auto value = member(root, key);
    if (!value)
        return std::unexpected(value.error());
    const auto *array = (*value)->array();
    if (!array)
        return std::unexpected(wrongType(key, "array", **value));
    std::vector<std::string> out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        const auto *s = (*array)[i].string();
        // One element of another type refuses the whole array, and the error names it by its
        // zero-based index, such as "Title[2]".
        if (!s)
            return std::unexpected(wrongType(std::string(key) + "[" + std::to_string(i) + "]", "string", (*array)[i]));
        out.push_back(*s);
    }
    return out;
}

}  // namespace content_files

}  // namespace app
