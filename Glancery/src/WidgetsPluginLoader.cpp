/*
 * Opens a shared library, asks its entry point for the plug-in's table and hands that on only when
 * the version matches and a create function is there; each refusal returns a message that begins
 * with the file's path.
 */
#include <Glancery/Widgets.h>

#include <dlfcn.h>

#include <fmt/format.h>

namespace glancery {

std::expected<LoadedWidgetsPlugin, std::string> loadWidgetsPlugin(const std::filesystem::path &file)
{
    // RTLD_NOW makes an unresolved symbol fail here, not at some later call; RTLD_LOCAL keeps the
    // plug-in's symbols out of the lookup of libraries loaded after it.
    void *library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::unexpected(fmt::format("{}: cannot be loaded: {}", file.string(), ::dlerror()));
    using Entry = const WidgetsPlugin *(*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, kWidgetsPluginEntry));
    if (!entry) {
        ::dlclose(library);
        return std::unexpected(fmt::format("{}: no entry point {}", file.string(), kWidgetsPluginEntry));
    }
    const WidgetsPlugin *plugin = entry();
    const std::uint32_t version = plugin ? plugin->version : 0;  // read before the library goes
    if (version != kWidgetsPluginVersion || !plugin->create) {
        ::dlclose(library);
        return std::unexpected(
            fmt::format("{}: version {}, this host speaks {}", file.string(), version, kWidgetsPluginVersion));
    }
    return LoadedWidgetsPlugin(plugin);  // the library stays loaded for the process
}

}  // namespace glancery
