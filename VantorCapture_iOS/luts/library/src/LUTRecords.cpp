/*
 * Turns file paths into one comparable form and keeps it beside the original path. A path is made
 * absolute and normalised lexically, then written as a percent-encoded file URL, which both record
 * types compute once at construction. No link is resolved.
 */
#include <App/LutLibrary/LUTRecords.h>

#include <array>

namespace app {

namespace fs = std::filesystem;

namespace {

// Bytes a URL path keeps as they are: unreserved, sub-delimiters, ":", "@" and "/".
bool keptInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

}  // namespace

fs::path standardizedFilePath(const fs::path &url)
{
    fs::path absolute = url;
    if (!absolute.is_absolute()) {
        std::error_code ec;
        // If the current directory can't be read, current_path(ec) gives an empty path and the
        // result stays relative.
        absolute = fs::current_path(ec) / url;
    }
    fs::path normal = absolute.lexically_normal();
    // "/a/b/.." normalises to "/a/", as a URL does; "/a/.." to "/".
    return normal;
}

std::string standardizedPath(const fs::path &url)
{
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    const std::string plain = standardizedFilePath(url).string();
    std::string text = "file://";
    text.reserve(text.size() + plain.size());
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F. A space, 0x20, becomes
    // "%20".
    for (const unsigned char c : plain) {
        if (keptInPath(c)) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back('%');
            text.push_back(kHex[c >> 4]);
            text.push_back(kHex[c & 0xF]);
        }
    }
    return text;
}

// Reads url_, since the parameter has been moved from; url_ must therefore be declared before
// standardizedPath_.
LUTFile::LUTFile(fs::path url) : url_(std::move(url)), standardizedPath_(app::standardizedPath(url_)) {}

LUTFolder::LUTFolder(fs::path url) : url_(std::move(url)), standardizedPath_(app::standardizedPath(url_)) {}

std::string LUTFolder::displayName() const
{
    fs::path p = url_;
    // "/l/_USER/" has an empty filename, so its stem would be empty without this step.
    if (!p.empty() && !p.has_filename())
        p = p.parent_path();
    return p.stem().string();
}

}  // namespace app
