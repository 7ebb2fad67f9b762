// The player preview's look: a `.look` package through the look renderer.
#include "PreviewLook.h"

#include <Patinor/CustomLooks/CustomLook.h>
#include <Patinor/CustomLooks/LookRenderer.h>

#include <cstdio>

// When the package cannot be read, the result is null and `error` holds the reason; on success
// `error` is left untouched. Skipped parts are only reported, and the rest still becomes a filter.
std::shared_ptr<appkit::Filter> previewLook(const std::string &package, std::string &error)
{
    auto read = patinor::CustomLook::read(package);
    if (!read) {
        error = read.error().description();
        return nullptr;
    }
    for (const auto &skipped : read->skipped)
        std::fprintf(stderr, "%s: left out: %s\n", package.c_str(), skipped.c_str());
    return patinor::CustomFilter::make(nullptr, read->look);
}
