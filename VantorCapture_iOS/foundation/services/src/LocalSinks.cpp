/*
 * Writes the app's reports to local files in place of the outside services. Each sink turns a call
 * into a JSON object and passes it to its own JsonLinesFile, which adds the common fields, moves a
 * full file aside and appends the line. The sinks keep no other state, so the writer's mutex is
 * what lets them be called from several threads. installLocalServices builds the five sinks on one
 * folder and registers them with OutsideServices.
 */
#include <App/Services/LocalSinks.h>
#include <App/Services/UserInfoCoding.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>

namespace app {

using nlohmann::json;

// An empty variable counts as unset. VANTOR_DATA_DIR is used as it stands, with no subfolder
// added, while the other choices get the app's own subfolder. With only HOME=/home/u set, the
// result is /home/u/.local/share/com.vantor.capture.
std::filesystem::path appDataDirectory()
{
    if (const char *dir = std::getenv("VANTOR_DATA_DIR"); dir && *dir)
        return dir;
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored and HOME is tried next; with neither usable, the
    // system's temporary folder is the base.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = std::filesystem::temp_directory_path();
    return base / "com.vantor.capture";
}

// Declared in the header, so it must stay in namespace app and outside the unnamed namespace
// below. It owns its descriptor and therefore cannot be copied. Constructing it touches no file:
// the first append opens it.
class JsonLinesFile {
public:
    JsonLinesFile(std::filesystem::path path, std::uintmax_t maxBytes) : path_(std::move(path)), maxBytes_(maxBytes) {}
    ~JsonLinesFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    JsonLinesFile(const JsonLinesFile &) = delete;
    JsonLinesFile &operator=(const JsonLinesFile &) = delete;

    // Appends one line; a file that cannot be written loses the line (the outside
    // services never report failures to the app).
    void append(const std::string &call, json fields)
    {
        // Set after the caller's fields, so a field of the same name is replaced.
        fields["call"] = call;
        fields["date"] = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        // Without indentation, and with line breaks inside texts escaped, the object stays on one
        // line. The replace handler substitutes invalid UTF-8 where the default would throw out of
        // a logging call.
        const std::string line = fields.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
        // The text is built before locking. The lock covers opening, the size check and the write,
        // so lines from different threads do not mix and fd_ is not swapped under a writer.
        std::lock_guard lock(mutex_);
        // A failed open leaves fd_ negative, so the next append tries again.
        if (fd_ < 0 && !open())
            return;
        // Grown past the bound (by this process or another): the file moves aside.
        struct stat st {};
        // An empty file is never moved aside, so a line longer than the bound is still written,
        // alone in its file. With a bound of 100 and 80 bytes present, a 20-byte line fits, while
        // a 21-byte line starts a new file.
        if (::fstat(fd_, &st) == 0 && st.st_size > 0 &&
            static_cast<std::uintmax_t>(st.st_size) + line.size() > maxBytes_) {
            std::filesystem::path previous = path_;
            previous += ".1";
            ::rename(path_.c_str(), previous.c_str());
            ::close(fd_);
            // Cleared before reopening, so a failure there leaves no closed descriptor for a later
            // append or the destructor.
            fd_ = -1;
            if (!open())
                return;
        }
        // write may take only part of the line, so the loop goes on with what is left.
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd_, rest.data(), rest.size());
            // Interrupted by a signal before anything was written: the same bytes are tried again.
            if (n < 0 && errno == EINTR)
                continue;
            // Other failures, such as a full disk, give up the rest of this line.
            if (n <= 0)
                return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

private:
    bool open()
    {
        std::error_code ec;
        // The error is ignored here because a missing folder makes the open below fail.
        std::filesystem::create_directories(path_.parent_path(), ec);
        // O_APPEND places each write at the current end of the file, even when another process
        // writes to it too. Mode 0600 keeps a newly created file to its owner, and O_CLOEXEC keeps
        // the descriptor out of programs the app starts.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        return fd_ >= 0;
    }

    std::filesystem::path path_;
    std::uintmax_t maxBytes_;
    std::mutex mutex_;
    int fd_ = -1;
};

namespace {

// Visiting the variant keeps the JSON type: text becomes a string, a double a number and a bool
// true or false. Starting from an object makes empty parameters {} and not null.
json toJson(const AnalyticsParameters &parameters)
{
    json object = json::object();
    for (const auto &[key, value] : parameters)
        std::visit([&](const auto &v) { object[key] = v; }, value);
    return object;
}

json toJson(const std::map<std::string, std::string> &map)
{
    json object = json::object();
    for (const auto &[key, value] : map)
        object[key] = value;
    return object;
}

class LocalAnalytics final : public AnalyticsEventLogger {
public:
    LocalAnalytics(const std::filesystem::path &dir, std::uintmax_t maxBytes) : file_(dir / "analytics.jsonl", maxBytes) {}
    void setUserID(const std::string &userID) override { file_.append("setUserID", {{"userID", userID}}); }
    void logEvent(const std::string &name, const AnalyticsParameters &parameters) override
    {
        file_.append("logEvent", {{"name", name}, {"parameters", toJson(parameters)}});
    }
    void setUserProperty(const std::string &name, const std::optional<std::string> &value) override
    {
        // A cleared property is written as null, which keeps it apart from one set to an empty
        // text.
        file_.append("setUserProperty", {{"name", name}, {"value", value ? json(*value) : json(nullptr)}});
    }

private:
    JsonLinesFile file_;
};

class LocalUsageTracker final : public UsageTracker {
public:
    LocalUsageTracker(const std::filesystem::path &dir, std::uintmax_t maxBytes) : file_(dir / "usage.jsonl", maxBytes) {}
    void configure(const Configuration &c) override
    {
        file_.append("configure", {{"trackingID", c.trackingID},
                                   {"dispatchInterval", c.dispatchIntervalSeconds},
                                   {"reportsUncaughtExceptions", c.reportsUncaughtExceptions},
                                   {"loggingLevel", c.loggingLevel}});
    }
    void setCustomDimension(int index, const std::string &value) override
    {
        file_.append("setCustomDimension", {{"index", index}, {"value", value}});
    }
    void sendScreenView(const std::string &screenName) override
    {
        file_.append("screenView", {{"screenName", screenName}});
    }

private:
    JsonLinesFile file_;
};

class LocalCrashReporter final : public CrashReporter {
public:
    LocalCrashReporter(const std::filesystem::path &dir, std::uintmax_t maxBytes) : file_(dir / "crash-reporter.jsonl", maxBytes) {}
    void setUserID(const std::string &userID) override { file_.append("setUserID", {{"userID", userID}}); }
    void log(const std::string &line) override { file_.append("log", {{"line", line}}); }
    void recordError(const ErrorRecord &e) override
    {
        file_.append("recordError", {{"domain", e.domain}, {"code", e.code}, {"description", e.description}});
    }
    void setCustomValue(const std::string &key, const std::string &value) override
    {
        // The value is written twice, the second time under the key's own name, so that a reader
        // can select on it directly. For "capture_mode" set to "CaptureMode.photo" the line holds
        // "key":"capture_mode", "value":"CaptureMode.photo" and
        // "capture_mode":"CaptureMode.photo".
        file_.append("setCustomValue", {{"key", key}, {"value", value}, {key, value}});
    }

private:
    JsonLinesFile file_;
};

class LocalDeepLinkClient final : public DeepLinkClient {
public:
    LocalDeepLinkClient(const std::filesystem::path &dir, std::uintmax_t maxBytes) : file_(dir / "deep-links.jsonl", maxBytes) {}
    void enableLogging() override { file_.append("enableLogging", json::object()); }
    void delayInitializationForSearchAdsAttribution() override
    {
        file_.append("delayInitializationForSearchAdsAttribution", json::object());
    }
    void ignoreSearchAdsTestData() override { file_.append("ignoreSearchAdsTestData", json::object()); }
    // The handler is dropped and never called, as this client has no links to deliver. Absent
    // launch options are written as null, empty ones as {}.
    void startSession(const std::optional<LaunchOptions> &options, DeepLinkHandler) override
    {
        file_.append("startSession", {{"launchOptions", options ? toJson(*options) : json(nullptr)}});
    }
    bool openURL(const std::string &url, const std::map<std::string, std::string> &options) override
    {
        // The local client attributes nothing, so it never claims a link.
        file_.append("openURL", {{"url", url}, {"options", toJson(options)}});
        return false;
    }
    void continueUserActivity(const UserActivity &a) override
    {
        // Shares its coding with the hand-over between launches, so bytes appear as a Base64
        // object.
        file_.append("continueUserActivity", {{"activityType", a.activityType}, {"userInfo", userInfoToJson(a.userInfo)}});
    }
    void handlePushNotification(const std::map<std::string, std::string> &payload) override
    {
        file_.append("handlePushNotification", {{"payload", toJson(payload)}});
    }

private:
    JsonLinesFile file_;
};

class LocalInteractionDonor final : public InteractionDonor {
public:
    LocalInteractionDonor(const std::filesystem::path &dir, std::uintmax_t maxBytes) : file_(dir / "donations.jsonl", maxBytes) {}
    void donate(const IntentInteraction &interaction, std::function<void(std::optional<std::string>)> completion) override
    {
        file_.append("donate", {{"intent", interaction.intentType},
                                {"suggestedInvocationPhrase", interaction.suggestedInvocationPhrase},
                                {"parameters", toJson(interaction.parameters)}});
        // Runs on the caller's thread before donate returns. The writer's lock is already
        // released, so the completion may donate again. It reports success even if the line could
        // not be written.
        if (completion)
            completion(std::nullopt);
    }

private:
    JsonLinesFile file_;
};

}  // namespace

std::shared_ptr<InteractionDonor> makeLocalInteractionDonor(const std::filesystem::path &d, std::uintmax_t maxBytes)
{
    return std::make_shared<LocalInteractionDonor>(d, maxBytes);
}

std::shared_ptr<AnalyticsEventLogger> makeLocalAnalyticsLogger(const std::filesystem::path &d, std::uintmax_t maxBytes)
{
    return std::make_shared<LocalAnalytics>(d, maxBytes);
}
std::shared_ptr<UsageTracker> makeLocalUsageTracker(const std::filesystem::path &d, std::uintmax_t maxBytes)
{
    return std::make_shared<LocalUsageTracker>(d, maxBytes);
}
std::shared_ptr<CrashReporter> makeLocalCrashReporter(const std::filesystem::path &d, std::uintmax_t maxBytes)
{
    return std::make_shared<LocalCrashReporter>(d, maxBytes);
}
std::shared_ptr<DeepLinkClient> makeLocalDeepLinkClient(const std::filesystem::path &d, std::uintmax_t maxBytes)
{
    return std::make_shared<LocalDeepLinkClient>(d, maxBytes);
}

// Nothing is created on disk yet; the folder and each file appear with that sink's first line. The
// bound applies to each file separately. Services installed earlier are replaced one after
// another, not in a single step.
void installLocalServices(const std::filesystem::path &directory, std::uintmax_t maxBytes)
{
    OutsideServices::setAnalytics(makeLocalAnalyticsLogger(directory, maxBytes));
    OutsideServices::setUsageTracker(makeLocalUsageTracker(directory, maxBytes));
    OutsideServices::setCrashReporter(makeLocalCrashReporter(directory, maxBytes));
    OutsideServices::setDeepLinkClient(makeLocalDeepLinkClient(directory, maxBytes));
    OutsideServices::setInteractionDonor(makeLocalInteractionDonor(directory, maxBytes));
}

}  // namespace app
