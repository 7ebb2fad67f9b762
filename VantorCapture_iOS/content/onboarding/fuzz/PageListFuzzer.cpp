// The new-feature page-list reader on arbitrary bytes.
#include <App/OnboardingContent/OnboardingContent.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto pages = app::OnboardingContent::read({data, size});
    // A refused input is a normal outcome; for an accepted one, reading every title's size touches
    // each page.
    if (pages)
        for (const auto &page : *pages)
            (void)page.title.size();
    return 0;
}
