// The release-notes reader (and its date reader) on arbitrary bytes.
#include <App/OnboardingContent/ReleaseNotes.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    (void)app::readReleaseInfo({data, size});
    (void)app::parseInternetDateTime(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
