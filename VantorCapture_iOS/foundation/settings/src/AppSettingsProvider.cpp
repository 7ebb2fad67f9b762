/*
 * Builds the whole settings tree over one store and gives access to its groups, to the current
 * capture mode and to a merged listing of every key. All state sits in a private Impl whose
 * members share the store pointer, so a write through one group is visible to any other reader of
 * that store. The same merged listing, taken from a throwaway tree in memory, answers which type a
 * given key has.
 */
#include <App/Settings/AppSettingsProvider.h>

#include <App/Settings/FotaroSettingsKey.h>

namespace app {

struct KeyValueAppSettingsProvider::Impl {
    // Members are initialised in declaration order, not in the order written here. The store must
    // stay declared first, because the later initialisers copy the member; the parameter s is
    // already moved from by then.
    explicit Impl(std::shared_ptr<KeyValueStore> s)
        : store(std::move(s)),
          captureMode(std::string(rawValue(FotaroSettingsKey::captureMode)), CaptureModeType::photo, store),
          photo(store), video(store), slowShutter(store), timelapse(store), shared(store), viewfinder(store),
          lutBrowser(store), gallery(store), hardware(store), general(store)
    {
    }
    std::shared_ptr<KeyValueStore> store;
    KeyValueSerialized<CaptureModeType> captureMode;
    KeyValuePhotoSettingsProvider photo;
    KeyValueVideoSettingsProvider video;
    KeyValueSlowShutterSettingsProvider slowShutter;
    KeyValueTimelapseSettingsProvider timelapse;
    KeyValueSharedCaptureSettingsProvider shared;
    KeyValueViewfinderSettingsProvider viewfinder;
    KeyValueLUTBrowserSettingsProvider lutBrowser;
    KeyValueGallerySettingsProvider gallery;
    KeyValueHardwareConnectionSettingsProvider hardware;
    KeyValueGeneralSettingsProvider general;

    // Lists the parts in merge order. The pointers refer to members of this Impl, so they must not
    // outlive it. A new group has to be added here too, or its keys will be absent from both
    // dictionaries and from AppSettingsTypeKey::valueType.
    std::vector<const KeyValueReflectable *> fields() const
    {
        return {&captureMode, &photo, &video, &slowShutter, &timelapse, &shared,
                &viewfinder,  &lutBrowser, &gallery, &hardware, &general};
    }
};

KeyValueAppSettingsProvider::KeyValueAppSettingsProvider(std::shared_ptr<KeyValueStore> store)
    : d(std::make_unique<Impl>(std::move(store)))
{
}

// Defaulted here rather than in a header because destroying the unique_ptr needs the complete
// Impl.
KeyValueAppSettingsProvider::~KeyValueAppSettingsProvider() = default;

const std::shared_ptr<KeyValueStore> &KeyValueAppSettingsProvider::store() const { return d->store; }
CaptureModeType KeyValueAppSettingsProvider::captureMode() const { return d->captureMode.get(); }
// Can be const because it changes the store behind d, not the provider; constness does not pass
// through a unique_ptr.
void KeyValueAppSettingsProvider::setCaptureMode(CaptureModeType mode) const { d->captureMode.set(mode); }
// This and the following group accessors return references into Impl. They stay valid only while
// the provider lives, even if the store itself lives on.
PhotoCaptureModeSettingsProvider &KeyValueAppSettingsProvider::photo() const { return d->photo; }
VideoCaptureModeSettingsProvider &KeyValueAppSettingsProvider::video() const { return d->video; }
SlowShutterCaptureModeSettingsProvider &KeyValueAppSettingsProvider::slowShutter() const { return d->slowShutter; }
TimelapseCaptureModeSettingsProvider &KeyValueAppSettingsProvider::timelapse() const { return d->timelapse; }
SharedCaptureSettingsProvider &KeyValueAppSettingsProvider::shared() const { return d->shared; }
ViewfinderSettingsProvider &KeyValueAppSettingsProvider::viewfinder() const { return d->viewfinder; }
LUTBrowserSettingsProvider &KeyValueAppSettingsProvider::lutBrowser() const { return d->lutBrowser; }
GallerySettingsProvider &KeyValueAppSettingsProvider::gallery() const { return d->gallery; }
HardwareConnectionSettingsProvider &KeyValueAppSettingsProvider::hardware() const { return d->hardware; }
GeneralSettingsProvider &KeyValueAppSettingsProvider::general() const { return d->general; }

CaptureModeSettingsProvider &KeyValueAppSettingsProvider::captureModeSettings(CaptureModeType mode) const
{
    switch (mode) {
    case CaptureModeType::photo: return d->photo;
    case CaptureModeType::video: return d->video;
    case CaptureModeType::slowShutter: return d->slowShutter;
    case CaptureModeType::timelapse: return d->timelapse;
    }
    // Reached only by a value outside the four cases, such as one cast from an integer; it gets
    // the photo group so that a reference can still be returned.
    return d->photo;
}

SerializedDictionary KeyValueAppSettingsProvider::serializedValues() const
{
    return mergedSerializedValues(d->fields());
}

SerializationTypeDictionary KeyValueAppSettingsProvider::serializationTypes() const
{
    return mergedSerializationTypes(d->fields());
}

std::optional<SerializationType> AppSettingsTypeKey::valueType(std::string_view key)
{
    // Built once, from a tree on a store that nothing reads or writes.
    static const SerializationTypeDictionary table =
        KeyValueAppSettingsProvider(std::make_shared<InMemoryKeyValueStore>()).serializationTypes();
    // A key that no part of the tree reports gives none, which callers must tell apart from a
    // known type.
    if (auto it = table.find(key); it != table.end())
        return it->second;
    return std::nullopt;
}

SerializedDictionary mergedSerializedValues(const std::vector<const KeyValueReflectable *> &parts)
{
    SerializedDictionary out;
    // If two parts report the same key, the later one wins: with 1 from the first and 2 from the
    // second, the result holds 2.
    for (const KeyValueReflectable *part : parts) {
        for (auto &[key, value] : part->serializedValues())
            out.insert_or_assign(key, value);
    }
    return out;
}

SerializationTypeDictionary mergedSerializationTypes(const std::vector<const KeyValueReflectable *> &parts)
{
    SerializationTypeDictionary out;
    // Uses the same later-wins rule as the value merge, so given the same parts a shared key takes
    // its type and its value from the same part if that part lists it in both.
    for (const KeyValueReflectable *part : parts) {
        for (auto &[key, type] : part->serializationTypes())
            out.insert_or_assign(key, type);
    }
    return out;
}

}  // namespace app
