#pragma once
// What the kit's app services read of the app they serve: the main bundle's
// information entries ("CFBundleShortVersionString", "CFBundleVersion"), the standard
// settings suite, and the application's active/inactive notifications. The app sets
// the first two at launch and posts the notifications as its state changes; tests set
// their own.
//
// Thread rules: every member may be called from any thread; observers run on the
// thread that posts, with no lock held.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace platform::defaults {
class Suite;
}

namespace appkit {

// An information entry: a text or a number (a number is "not text" to the readers).
using InfoValue = std::variant<std::string, std::int64_t>;
using InfoDictionary = std::map<std::string, InfoValue, std::less<>>;

// None until the app sets one: a bundle without information.
void setMainBundleInfo(std::optional<InfoDictionary> info);
std::optional<InfoDictionary> mainBundleInfo();
// The entry of `key` when it is text; none when missing, of another kind or no info.
std::optional<std::string> infoText(std::string_view key);

// A memory suite until the app sets one; null restores that.
void setStandardDefaults(std::shared_ptr<platform::defaults::Suite> suite);
std::shared_ptr<platform::defaults::Suite> standardDefaults();

namespace application {

enum class Notification { didBecomeActive, willResignActive };

// A registration; destroying it (or calling reset) removes the observer.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::uint64_t id) : id_(id) {}
    Observation(Observation &&other) noexcept : id_(std::exchange(other.id_, 0)) {}
    Observation &operator=(Observation &&other) noexcept;
    ~Observation() { reset(); }
    void reset();
    explicit operator bool() const { return id_ != 0; }

private:
    std::uint64_t id_ = 0;
};

Observation addObserver(Notification name, std::function<void()> handler);
void post(Notification name);

}  // namespace application

}  // namespace appkit
