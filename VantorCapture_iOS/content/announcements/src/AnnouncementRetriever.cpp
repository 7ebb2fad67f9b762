/*
 * Downloads the announcement list, the single records and the images from the configured folder.
 * Each goes through request(), which turns an unusable set-up, a transport error and an HTTP
 * answer alike into an ApiResponse; the callers accept only status 200 with a body. Records then
 * go into the defaults store through AnnouncementHandler, and images into files through
 * writeWhole().
 */
#include <App/Announcements/AnnouncementHandler.h>

#include <App/Logging/OSLogging.h>
#include <Platform/Net/Http.h>

#include <fstream>
#include <system_error>
#include <unistd.h>

namespace app {
namespace {

namespace fs = std::filesystem;
using Kind = AnnouncementRetrievalError::Kind;

// GET folder + name; `continuation` runs on the main queue with the hand-off.
void request(const std::string &name, std::function<void(ApiResponse)> continuation)
{
    const auto &env = AnnouncementHandler::environment();
    // Joined with no separator, so folderURL has to end in a slash: "feed/" + "a.json" gives
    // "feed/a.json".
    const std::string url = env.folderURL + name;
    if (env.folderURL.empty() || !env.client || !platform::net::isValidURL(url)) {
        // Runs the continuation before request() returns, so callers must be ready for an answer
        // within their own call.
        continuation(ApiResponse{});
        return;
    }
    platform::net::Request r;
    r.url = url;
    r.timeout = std::chrono::seconds(60);
    env.client->dataTask(std::move(r), [continuation = std::move(continuation)](
                                           std::expected<platform::net::Response, platform::net::NetError> response) {
        ApiResponse out;
        if (response) {
            out.status = response->statusCode;
            out.data = std::move(response->body);
        } else {
            out.error = response.error().text();
        }
        continuation(std::move(out));
    });
}

// Writes `bytes` next to `path` and renames it into place: a reader never sees half
// an image, and a failed write leaves what was there.
std::optional<std::string> writeWhole(const fs::path &path, const std::string &bytes)
{
    // The scratch file sits in the target's own folder because a rename cannot cross file systems.
    // The process id keeps two processes off the same scratch file, as in ".download-812-a.png".
    const fs::path scratch = path.parent_path() / (".download-" + std::to_string(::getpid()) + "-" +
                                                   path.filename().string());
    {
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Buffered bytes may reach the disk only on close, so the stream is tested after it and
        // not straight after write().
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(scratch, ec);
            return "could not write " + scratch.string();
        }
    }
    std::error_code ec;
    fs::rename(scratch, path, ec);
    if (ec) {
        fs::remove(scratch, ec);
        return ec.message();
    }
    return std::nullopt;
}

}  // namespace

void AnnouncementRetriever::fetchList(std::function<void(std::optional<std::vector<std::string>>)> completion)
{
    request("AnnouncementsList.json", [completion = std::move(completion)](ApiResponse response) {
        std::expected<std::vector<std::string>, AnnouncementRetrievalError> names =
            std::unexpected(AnnouncementRetrievalError{Kind::ErrorAccessingServer, response.error.value_or("")});
        if (response.status == 200 && response.data)
            names = decodeAnnouncementsList(*response.data);
        if (!names) {
            OSLogging::network().error("Error getting availbale announcements: {}", names.error().text());
            completion(std::nullopt);
            return;
        }
        completion(std::move(*names));
    });
}

void AnnouncementRetriever::fetchAnnouncement(const std::string &name, std::function<void()> completion)
{
    request(name + ".json", [completion = std::move(completion)](ApiResponse response) {
        std::expected<Announcement, AnnouncementRetrievalError> record =
            std::unexpected(AnnouncementRetrievalError{Kind::ErrorAccessingServer, response.error.value_or("")});
        if (response.status == 200 && response.data)
            record = decodeAnnouncementFile(*response.data);
        if (!record) {
            OSLogging::network().error("Error retrieving announcement: {}", record.error().text());
        } else {
            auto stored = AnnouncementHandler::loadStored(record->contents.campaignName);
            // An unchanged id keeps the stored copy, and with it `seen` and the offer window. A
            // stored "41" that was seen stays as it is when "41" arrives again, even with other
            // texts; "42" overwrites it and starts unseen.
            if (!stored || stored->contents.id != record->contents.id)
                AnnouncementHandler::save(*record);
        }
        completion();
    });
}

void AnnouncementRetriever::cacheImage(const std::string &fileName, const fs::path &path,
                                       std::function<void(std::optional<AnnouncementRetrievalError>)> completion)
{
    std::error_code ec;
    // Presence alone counts as cached: contents are not compared, so a changed picture is fetched
    // only under a new file name.
    if (fs::exists(path, ec)) {
        completion(std::nullopt);
        return;
    }
    const auto &env = AnnouncementHandler::environment();
    // Leaves without calling `completion`: prepareAnnouncement() then has a flag unset and
    // announces nothing in this pass.
    if (env.folderURL.empty() || !platform::net::isValidURL(env.folderURL + fileName))
        return;
    request(fileName, [path, completion = std::move(completion)](ApiResponse response) {
        // Only a whole image is cached: an error page or an empty answer leaves the
        // announcement to the next refresh.
        if (response.status != 200 || !response.data || response.data->empty())
            return;
        if (auto failure = writeWhole(path, *response.data)) {
            AnnouncementRetrievalError error{Kind::ErrorWritingBannerImageToDisk, *failure};
            OSLogging::fileIO().error("Error writing banner image to disk: {}", error.text());
            // A failed write still completes, and prepareAnnouncement() ignores the error, so the
            // announcement can go out without this picture.
            completion(error);
            return;
        }
        completion(std::nullopt);
    });
}

}  // namespace app
