/*
 * Copies the files behind library items into a folder so that they can be shared, and reports
 * which items failed and why. shareItems walks the items: a video goes to
 * copyMovieToTemporaryFile, anything else to makeURLs with the version its resource types call
 * for. Both pick among the item's resources and end in copyFile, which streams into a hidden
 * partial file and then links that file to its final name. Errors travel upwards as std::expected
 * values, and text turns one into an English sentence.
 */
#include <App/Metadata/AssetURLFactory.h>

#include <Platform/Photos/Photos.h>

#include <array>
#include <cerrno>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;
namespace photos = platform::photos;

const char *text(ExportError error)
{
    switch (error) {
    case ExportError::noSource: return "The item has no file to export.";
    case ExportError::badName: return "The file has no usable name.";
    case ExportError::readFailed: return "The library's file could not be read.";
    case ExportError::writeFailed: return "The exported file could not be written.";
    }
    return "";
}

namespace AssetURLFactory {

namespace {

// Owns one descriptor and closes it at the end of the scope, which covers the early returns in
// copyFile. Copying is deleted because two owners would close the same number twice. A negative
// value, as from a failed open, may be held and is not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Loops because pwrite may take fewer bytes than asked: if 60 of 100 bytes at offset 0 are taken,
// the next turn writes 40 at offset 60. An interrupted call is repeated, and a result of zero
// counts as failure so that the loop can't spin without progress.
bool writeAll(int fd, const char *data, std::size_t size, off_t at)
{
    while (size > 0) {
        const auto n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

// Copies the data regions of `in` (its holes stay holes) a buffer at a time.
std::optional<ExportError> stream(int in, int out, off_t size)
{
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    while (at < size) {
        // Seeking moves the descriptor's own offset, which does no harm here because pread and
        // pwrite are given explicit positions.
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;  // only a hole is left
            data = at;  // no hole support: copy everything
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = size;
        for (off_t pos = data; pos < hole;) {
            const auto want = std::size_t(std::min<off_t>(off_t(buffer.size()), hole - pos));
            const auto n = ::pread(in, buffer.data(), want, pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return ExportError::readFailed;
            if (n == 0)
                return ExportError::readFailed;  // the file shrank under us
            if (!writeAll(out, buffer.data(), std::size_t(n), pos))
                return ExportError::writeFailed;
            pos += n;
        }
        at = hole;
    }
    // Sets the final length, since a hole at the end is never written. With size 10000 and data
    // only in the first 4096 bytes, the loop writes 4096 and stops at ENXIO, and this call extends
    // the file to 10000. It also cuts off bytes copied past size if the source grew meanwhile.
    if (::ftruncate(out, size) != 0)
        return ExportError::writeFailed;
    return std::nullopt;
}

std::string hiddenName(const std::string &name)
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::string suffix(8, 'x');
    // The size of kChars counts its closing NUL, so one is taken off to keep that byte out of the
    // name.
    for (auto &c : suffix)
        c = kChars[random() % (sizeof(kChars) - 1)];
    return "." + name + ".partial-" + suffix;
}

const photos::AssetResource *firstOf(const std::vector<photos::AssetResource> &resources, photos::ResourceType type)
{
    for (const auto &resource : resources)
        if (resource.type == type)
            return &resource;
    return nullptr;
}

std::expected<fs::path, ExportError> copyResource(const photos::AssetResource &resource, const fs::path &folder)
{
    auto name = exportName(resource);
    if (!name)
        return std::unexpected(ExportError::badName);
    return copyFile(resource.fileURL, folder, *name);
}

}  // namespace

Version version(std::optional<AssetType> type)
{
    // An empty type compares unequal to both RAW types, so an item with no recognised resource is
    // exported as current.
    return type == AssetType::raw || type == AssetType::adobeRaw ? Version::original : Version::current;
}

std::optional<AssetType> assetType(const std::vector<photos::AssetResource> &resources)
{
    std::optional<AssetType> type;
    // The last recognised resource decides: a HEIC followed by a DNG gives adobeRaw, the reverse
    // order gives heic. Resources of unknown type leave the earlier result in place.
    for (const auto &resource : resources)
        if (auto t = app::assetType(uniformTypeIdentifier(resource)))
            type = t;
    return type;
}

std::optional<std::string> exportName(const photos::AssetResource &resource)
{
    const fs::path name = resource.originalFilename.empty() ? resource.fileURL : fs::path(resource.originalFilename);
    auto base = name.filename().string();
    // Refuses an empty name as well as "." and "..", which would name a folder. Only the last path
    // component is kept, so "a/b.jpg" becomes "b.jpg" and the copy stays inside the target folder.
    if (base.find_first_not_of('.') == std::string::npos)
        return std::nullopt;
    return base;
}

std::expected<fs::path, ExportError> copyFile(const fs::path &source, const fs::path &folder, const std::string &name)
{
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The order matters: fstat runs only on an open descriptor, and st_mode is read only after
    // fstat has filled it. Folders, pipes and devices are refused because the copy relies on a
    // fixed st_size.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(ExportError::readFailed);
    fs::path target = folder / name;
    const fs::path partial = folder / hiddenName(name);
    // A new file of the user's (the umask decides its mode): a program the copy is
    // handed to, or a folder it is saved into, expects no private file.
    Fd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0)
        return std::unexpected(ExportError::writeFailed);
    auto failure = stream(in.get(), out.get(), st.st_size);
    // The copy takes its name only when whole, and never over another file (two
    // items of one share with the same name: "name_1.ext").
    for (int attempt = 1; !failure; ++attempt) {
        // link fails with EEXIST when the target is taken, where a rename would replace it.
        // Testing and claiming the name are thus one step, even with another process writing to
        // the same folder.
        if (::link(partial.c_str(), target.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt > 1000)
            failure = ExportError::writeFailed;
        else
            target = photos::nextFreeName(folder / name, attempt);
    }
    ::unlink(partial.c_str());
    // The partial name is already removed, on success and on failure alike. After a successful
    // link the data lives on under target.
    if (failure)
        return std::unexpected(*failure);
    return target;
}

std::expected<fs::path, ExportError> copyMovieToTemporaryFile(const photos::Library &library, const photos::Asset &asset,
                                                              const fs::path &folder)
{
    const auto resources = library.assetResources(asset);
    // The full-size video is preferred, and the plain one is the fallback. The pointer refers into
    // resources, which must stay unchanged until the copy is done.
    const auto *movie = firstOf(resources, photos::ResourceType::fullSizeVideo);
    if (!movie)
        movie = firstOf(resources, photos::ResourceType::video);
    if (!movie)
        return std::unexpected(ExportError::noSource);
    return copyResource(*movie, folder);
}

std::expected<std::vector<fs::path>, ExportError> makeURLs(const photos::Library &library, const photos::Asset &asset,
                                                           Version version, const fs::path &folder)
{
    const auto resources = library.assetResources(asset);
    std::vector<const photos::AssetResource *> chosen;
    if (version == Version::current)
        if (const auto *edited = firstOf(resources, photos::ResourceType::fullSizePhoto))
            chosen.push_back(edited);
    if (chosen.empty()) {
        // For the original version every photo and alternate photo is taken, so a RAW and JPEG
        // pair gives two files. For the current version, reached here when there is no full-size
        // photo, only the first match is taken.
        for (const auto &resource : resources)
            if (resource.type == photos::ResourceType::photo || resource.type == photos::ResourceType::alternatePhoto)
                if (version == Version::original || chosen.empty())
                    chosen.push_back(&resource);
    }
    if (chosen.empty())
        return std::unexpected(ExportError::noSource);
    std::vector<fs::path> written;
    for (const auto *resource : chosen) {
        auto copy = copyResource(*resource, folder);
        if (!copy) {
            // An item is exported whole or not at all: if its second file fails, the first is
            // removed again. The error code overload keeps a failed removal from throwing and
            // hiding the real error.
            for (const auto &file : written) {
                std::error_code ec;
                fs::remove(file, ec);
            }
            return std::unexpected(copy.error());
        }
        written.push_back(*copy);
    }
    return written;
}

ShareItems shareItems(const photos::Library &library, const std::vector<photos::Asset> &assets, const fs::path &folder)
{
    ShareItems items;
    for (const auto &asset : assets) {
        if (asset.mediaType == photos::MediaType::video) {
            auto copy = copyMovieToTemporaryFile(library, asset, folder);
            if (copy)
                items.files.push_back(*copy);
            else
                items.failures.emplace_back(asset.localIdentifier, copy.error());
            continue;
        }
        // A failing item is recorded under its identifier and the loop goes on, so one share can
        // return both files and failures.
        auto files = makeURLs(library, asset, version(assetType(library.assetResources(asset))), folder);
        if (files)
            items.files.insert(items.files.end(), files->begin(), files->end());
        else
            items.failures.emplace_back(asset.localIdentifier, files.error());
    }
    return items;
}

}  // namespace AssetURLFactory

}  // namespace app
