#pragma once
// The presenter's surroundings in tests: a named phone, a fixed app version, no
// registration for capture intents, and camera models made by the test's fixture.

#include <App/Presenter/CameraPresenter.h>

#include <functional>
#include <memory>
#include <string>

namespace app_test {

inline app::CameraPresenter::Environment presenterEnvironment(
    std::function<std::shared_ptr<app::CameraModel>()> makeCameraModel, std::string device = "iPhone 13 Pro Max")
{
    app::CameraPresenter::Environment env;
    env.deviceModelName = std::move(device);
    env.appVersion = "5.0.0";
    env.registerForCaptureIntents = false;
    env.makeCameraModel = std::move(makeCameraModel);
    return env;
}

}  // namespace app_test
