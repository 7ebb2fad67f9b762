/*
 * Opens a plug-in library, looks up its entry point and checks the descriptor it returns, closing
 * the library again when either check fails.
 */
#include <VantorCaptureIntentsUI/IntentViewController.h>

#include <dlfcn.h>

namespace intentsui {

std::expected<LoadedIntentsUIPlugin, std::string> loadIntentsUIPlugin(const std::filesystem::path &file)
{
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    void *library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::unexpected(file.string() + ": cannot be loaded: " + ::dlerror());
    using Entry = const IntentsUIPlugin *(*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, kIntentsUIPluginEntry));
    if (!entry) {
        ::dlclose(library);
        return std::unexpected(file.string() + ": no entry point " + kIntentsUIPluginEntry);
    }
    const IntentsUIPlugin *plugin = entry();
    const std::uint32_t version = plugin ? plugin->version : 0;  // read before the library goes
    // A null descriptor reads as version 0, which differs from 1, so the test stops before it
    // would dereference the pointer.
    if (version != kIntentsUIPluginVersion || !plugin->create) {
        ::dlclose(library);
        return std::unexpected(file.string() + ": version " + std::to_string(version) + ", this host speaks " +
                               std::to_string(kIntentsUIPluginVersion));
    }
    return LoadedIntentsUIPlugin(plugin);
}

}  // namespace intentsui
