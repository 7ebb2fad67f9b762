/*
 * Loads the plug-in library and checks that host and plug-in agree before any handler is made.
 * loadIntentsPlugin opens the file, finds the entry function and compares versions, closing the
 * library again on a mismatch. The resulting object then creates principal handlers through the
 * plug-in's table.
 */
#include <VantorCaptureIntents/IntentHandling.h>

#include <dlfcn.h>

#include <fmt/format.h>

namespace intents {

LoadedIntentsPlugin::LoadedIntentsPlugin(LoadedIntentsPlugin &&other) noexcept
    : library_(std::exchange(other.library_, nullptr)), plugin_(std::exchange(other.plugin_, nullptr))
{
}

LoadedIntentsPlugin::~LoadedIntentsPlugin()
{
    // Kept mapped: a handler's thread (the lens list) may still run its code.
    (void)library_;
}

// Must not be called on a moved-from object, whose plugin_ is null.
std::unique_ptr<IntentHandler> LoadedIntentsPlugin::create(const Surroundings &surroundings) const
{
    return std::unique_ptr<IntentHandler>(plugin_->create(&surroundings));
}

std::expected<LoadedIntentsPlugin, std::string> loadIntentsPlugin(const std::filesystem::path &file)
{
    // RTLD_NOW makes a missing symbol fail here, not at a later call.
    void *library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::unexpected(fmt::format("{}: cannot be loaded: {}", file.string(), ::dlerror()));
    using Entry = const IntentsPlugin *(*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, kIntentsPluginEntry));
    if (!entry) {
        ::dlclose(library);
        return std::unexpected(fmt::format("{}: no entry point {}", file.string(), kIntentsPluginEntry));
    }
    const IntentsPlugin *plugin = entry();
    const std::uint32_t version = plugin ? plugin->version : 0;  // read before the library goes
    // A null table counts as version 0 and stops at the first test, before plugin->create is read;
    // this needs kIntentsPluginVersion to be non-zero.
    if (version != kIntentsPluginVersion || !plugin->create) {
        ::dlclose(library);
        return std::unexpected(
            fmt::format("{}: version {}, this host speaks {}", file.string(), version, kIntentsPluginVersion));
    }
    return LoadedIntentsPlugin(library, plugin);
}

}  // namespace intents
