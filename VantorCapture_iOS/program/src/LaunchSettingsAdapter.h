#pragma once
// The settings the application delegate reads and writes, over the app's
// settings tree on the app group's shared suite.

#include <App/Lifecycle/AppDelegate.h>

#include <memory>

namespace app {

class KeyValueAppSettingsProvider;

// The tree the app hands to its screens.
std::shared_ptr<KeyValueAppSettingsProvider> makeAppSettingsProvider();
std::shared_ptr<LaunchSettings> makeLaunchSettings(std::shared_ptr<KeyValueAppSettingsProvider> settings);

}  // namespace app
