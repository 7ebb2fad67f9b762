/*
 * Keeps named sets of shader functions and a process-wide table that maps a bundle name to such a
 * set. Registration builds a library from descriptors and files it; lookup hands out shared
 * ownership of it, from which callers make functions by name. One mutex guards the table, while a
 * library's own function list is read without a lock.
 */
#include <Platform/GPU/Library.h>

#include <map>
#include <mutex>

namespace platform::gpu {

Library::Library(std::string name, std::vector<FunctionDescriptor> functions) : name_(std::move(name))
{
    // With duplicate names the last descriptor wins but keeps the first one's place: A, B, A gives
    // A (the second), B.
    for (auto &f : functions) {
        auto function = std::make_shared<const Function>(std::move(f));
        bool replaced = false;
        for (auto &existing : functions_)
            if (existing->name() == function->name()) {
                existing = function;
                replaced = true;
                break;
            }
        if (!replaced)
            functions_.push_back(std::move(function));
    }
}

std::vector<std::string> Library::functionNames() const
{
    std::vector<std::string> names;
    names.reserve(functions_.size());
    for (const auto &f : functions_)
        names.push_back(f->name());
    return names;
}

std::expected<std::shared_ptr<Function>, GPUError> Library::makeFunction(std::string_view name) const
{
    // Each call builds a new Function from the stored descriptor, so callers do not share the
    // library's own const instance.
    for (const auto &f : functions_)
        if (f->name() == name)
            return std::make_shared<Function>(f->descriptor());
    return std::unexpected(GPUError::functionNotFound);
}

namespace {

struct Registry {
    std::mutex mutex;
    // The transparent comparator lets find() take a string_view without building a std::string.
    std::map<std::string, std::shared_ptr<Library>, std::less<>> libraries;
};

Registry &registry()
{
    static Registry r;
    return r;
}

}  // namespace

void registerLibrary(std::string bundleName, std::vector<FunctionDescriptor> functions)
{
    // Built before locking, so the mutex is held only for the table update; the name is copied
    // here because it is moved into the key below.
    auto library = std::make_shared<Library>(bundleName, std::move(functions));
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.libraries[std::move(bundleName)] = std::move(library);
}

bool unregisterLibrary(std::string_view bundleName)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.libraries.find(bundleName);
    if (it == r.libraries.end())
        return false;
    // Drops only the table's reference: a library that a caller still holds lives on.
    r.libraries.erase(it);
    return true;
}

std::expected<std::shared_ptr<Library>, GPUError> findLibrary(std::string_view bundleName)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.libraries.find(bundleName);
    if (it == r.libraries.end())
        return std::unexpected(GPUError::libraryNotFound);
    return it->second;
}

}  // namespace platform::gpu
