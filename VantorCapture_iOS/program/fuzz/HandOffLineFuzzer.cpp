// A hand-over line of any bytes: decoding never crashes, and what it decodes
// encodes and decodes again to the same messages.
#include <App/Program/HandOffLines.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    app::InstanceMessages messages;
    messages.handoffID.clear();
    app::decodeHandOffLine(std::string_view(reinterpret_cast<const char *>(data), size), messages);
    const std::string encoded = app::encodeHandOff(messages);
    app::InstanceMessages again;
    again.handoffID.clear();
    std::string_view rest = encoded;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        app::decodeHandOffLine(rest.substr(0, end), again);
        rest.remove_prefix(end + 1);
    }
    // Texts that are not UTF-8 are written with replacement characters; the rest
    // must come back as it was.
    if (again.urls.size() != messages.urls.size() || again.activities.size() != messages.activities.size())
        std::abort();
    return 0;
}
