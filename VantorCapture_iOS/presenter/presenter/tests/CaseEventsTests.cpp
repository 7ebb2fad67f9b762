// The accessory-port cases' shutter buttons drive the presenter like the capture
// button: a half press locks the crosshairs, a full press shoots with the case's
// source, release lets go.

#include "PresenterFixture.h"

namespace app_test {
namespace {

class CaseEventsTest : public CameraPresenterTest {};

TEST_F(CaseEventsTest, TheCasesShutterButtonsShootWithTheirSource)
{
    makePresenter();
    Switch ready;
    change(CaptureModeType::photo, ready);
    using S = voltshell::ShutterButtonState;
    for (auto report : {&CameraPresenter::zentrixShutterStateChanged, &CameraPresenter::voltshellShutterStateChanged}) {
        const auto before = analytics_->events().size();
        ((*presenter_).*report)(S::None);
        EXPECT_FALSE(presenter_->combinedCrosshairLocked());
        ((*presenter_).*report)(S::HalfPress);
        EXPECT_TRUE(presenter_->combinedCrosshairLocked());
        EXPECT_EQ(analytics_->events().size(), before) << "a half press does not shoot";
        ((*presenter_).*report)(S::FullPress);
        ((*presenter_).*report)(S::Up);
        settle();
        EXPECT_FALSE(presenter_->combinedCrosshairLocked()) << "release lets the half-press lock go";
        std::vector<std::string> sources;
        const auto events = analytics_->events();
        for (auto e = events.begin() + std::ptrdiff_t(before); e != events.end(); ++e)
            if (e->name == "photo_captured_shutter_button_type")
                sources.push_back(std::get<std::string>(e->parameters.at("type")));
        EXPECT_EQ(sources, (std::vector<std::string>{"voltshell"}));
    }
}

}  // namespace
}  // namespace app_test
