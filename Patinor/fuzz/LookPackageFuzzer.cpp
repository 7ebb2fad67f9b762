// Feeds arbitrary bytes to the look package reader: the first byte picks which of the
// five files the rest is (the others come from a small valid package), so each file's
// reader meets hostile bytes. A package it accepts must write again and read back the
// same number of effects and overlays, and a refused cube is never both kept and named
// as refused. Seeds (fuzz/look-seeds) reach the refused cubes and frame layouts.
#include <Patinor/CustomLooks/CustomLook.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::vector<std::uint8_t> bytesOf(const std::string &text)
{
    return {text.begin(), text.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char *kFiles[] = {"metadata", "toolGroups", "graphics", "overlays", "cube"};
    patinor::CustomLook::Document document{
        {"metadata", bytesOf(R"({"name":"F","id":"8C1F3C52-5B27-4C1E-9A32-6D3F3E1B2A10"})")},
        {"toolGroups", bytesOf(R"({"effects":[],"curveData":[]})")},
        {"graphics", bytesOf("{}")},
        {"overlays", bytesOf("[]")},
        {"cube", bytesOf("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n")},
    };
    document[kFiles[data[0] % 5]] = std::vector<std::uint8_t>(data + 1, data + size);
    auto read = patinor::CustomLook::fromDocument(document);
    if (!read)
        return 0;
    if (read->cubeError && read->look.cube())
        std::abort();
    auto written = read->look.document();
    if (!written)
        return 0;
    auto again = patinor::CustomLook::fromDocument(*written);
    if (!again || again->look.toolGroups().effects.size() != read->look.toolGroups().effects.size() ||
        again->look.overlays().size() != read->look.overlays().size())
        std::abort();
    return 0;
}
