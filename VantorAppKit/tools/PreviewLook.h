#pragma once
// The look a player preview plays its clips with: read from a `.look` package by the
// looks' framework (Patinor/tools/PreviewLook.cpp, linked into the preview program),
// so that the kit itself stays free of it. Null, with `error` set, when the package
// cannot be read; what the reader left out is printed to standard error.

#include <memory>
#include <string>

namespace appkit {
class Filter;
}  // namespace appkit

std::shared_ptr<appkit::Filter> previewLook(const std::string &package, std::string &error);
