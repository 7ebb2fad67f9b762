/*
 * Loads the built plug-in through the real loader and runs a table of contexts, each on a new
 * controller.
 */
#include <VantorCaptureIntentsUI/IntentViewController.h>

#include <gtest/gtest.h>

using namespace intentsui;

namespace {

TEST(IntentViewController, AnswersWithEveryParameterAtTheHostsLargestSize)
{
    const auto plugin = loadIntentsUIPlugin(VANTOR_INTENTS_UI_PLUGIN_FILE);
    // An assertion, not an expectation: the rows below dereference the plug-in.
    ASSERT_TRUE(plugin.has_value()) << plugin.error();
    struct Row {
        std::optional<HostingContext> context;
        ParameterSet parameters;
        Size size;
    };
    // The third row has a context without a maximum, the fourth no context; both expect 0 by 0.
    const std::vector<Row> rows = {
        {HostingContext{Size{320, 200}}, {"captureMode", "frameRate", "shutterSpeed"}, {320, 200}},
        {HostingContext{Size{500.5, 80}}, {}, {500.5, 80}},
        {HostingContext{}, {"presetName"}, {0, 0}},
        {std::nullopt, {"presetName"}, {0, 0}},  // outside a host: it still answers
    };
    for (const Row &row : rows) {
        const auto controller = plugin->create(row.context ? &*row.context : nullptr);
        int calls = 0;
        controller->configureView(row.parameters, {"OpenAppIntent", 2}, InteractiveBehavior::none,
                                  HostedViewContext::siriSnippet,
                                  [&](bool success, const ParameterSet &configured, Size size) {
                                      ++calls;
                                      EXPECT_TRUE(success);
                                      EXPECT_EQ(configured, row.parameters);
                                      EXPECT_EQ(size, row.size);
                                  });
        // The other checks sit inside the callback, so without this count a controller that never
        // answers would pass. It also proves the answer came before configureView returned.
        EXPECT_EQ(calls, 1);
    }
}

}  // namespace
