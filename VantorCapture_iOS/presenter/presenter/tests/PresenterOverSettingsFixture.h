#pragma once
// A presenter on the simulated phone over a settings tree of the test's own, in the
// photo mode, prepared, with the app's folders in a fresh temporary root.

#include <App/Presenter/CameraPresenter.h>

#include <App/Settings/KeyValueStore.h>

#include "CaptureModeFixture.h"
#include "PhotoTestSupport.h"

namespace app_test {

class PresenterOverSettingsFixture : public CaptureModeFixture {
protected:
    // `settings` null: a tree over memory; `adjust` changes the presenter's surroundings.
    void start(const std::string &rootName, std::shared_ptr<AppSettingsProvider> settings = nullptr,
               std::function<void(CameraPresenter::Environment &)> adjust = {})
    {
        root_ = photo_test::freshRoot(rootName);
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        settings_ = settings ? std::move(settings)
                             : std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        auto env = presenterEnvironment(refusingModels());
        if (adjust)
            adjust(env);
        presenter_ = CameraPresenter::make(CaptureModeType::photo, settings_,
                                           std::make_shared<CameraRollStorageProvider>(*storage_), env);
    }
    // Prepares the first mode (what the launch does).
    void reload()
    {
        bool done = false;
        presenter_->reloadCurrentCaptureMode([&](auto) { done = true; });
        EXPECT_TRUE(waitFor(done));
        settle();
    }
    void TearDown() override
    {
        CaptureModeFixture::TearDown();
        std::filesystem::remove_all(root_);
    }

    std::filesystem::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<AppSettingsProvider> settings_;
};

}  // namespace app_test
