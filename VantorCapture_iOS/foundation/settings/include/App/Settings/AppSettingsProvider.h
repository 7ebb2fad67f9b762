#pragma once
// The settings tree: the current capture mode and one group per area of the app,
// all on one store. The app creates one UserDefaultsAppSettingsProvider over the
// app group's shared suite and hands it to every screen; the lock-screen capture
// context has a LockScreenAppSettingsProvider in memory.
//
// Thread rules: any thread (reads go to the store each time).

#include <memory>
#include <optional>
#include <set>
#include <string>

#include <App/Settings/SettingsProviders.h>

namespace app {

class KeyValueAppSettingsProvider : public KeyValueSettingsProvider {
public:
    // A tree on `store`. Nothing is read or written while it is built.
    explicit KeyValueAppSettingsProvider(std::shared_ptr<KeyValueStore> store);
    ~KeyValueAppSettingsProvider() override;
    KeyValueAppSettingsProvider(const KeyValueAppSettingsProvider &) = delete;
    KeyValueAppSettingsProvider &operator=(const KeyValueAppSettingsProvider &) = delete;

    const std::shared_ptr<KeyValueStore> &store() const;

    CaptureModeType captureMode() const;
    void setCaptureMode(CaptureModeType mode) const;

    PhotoCaptureModeSettingsProvider &photo() const;
    VideoCaptureModeSettingsProvider &video() const;
    SlowShutterCaptureModeSettingsProvider &slowShutter() const;
    TimelapseCaptureModeSettingsProvider &timelapse() const;
    SharedCaptureSettingsProvider &shared() const;
    ViewfinderSettingsProvider &viewfinder() const;
    LUTBrowserSettingsProvider &lutBrowser() const;
    GallerySettingsProvider &gallery() const;
    HardwareConnectionSettingsProvider &hardware() const;
    GeneralSettingsProvider &general() const;

    // The group of a capture mode.
    CaptureModeSettingsProvider &captureModeSettings(CaptureModeType mode) const;

    // Every key of the tree with its current value (defaults included; optional
    // settings only when set), and with its stored type.
    SerializedDictionary serializedValues() const override;
    SerializationTypeDictionary serializationTypes() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

using AppSettingsProvider = KeyValueAppSettingsProvider;

// The stored type of every raw settings key, from a tree that is never read.
struct AppSettingsTypeKey {
    // None for a key no setting uses.
    static std::optional<SerializationType> valueType(std::string_view key);
};

}  // namespace app
