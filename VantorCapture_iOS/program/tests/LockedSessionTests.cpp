// The locked session's pieces without its window: the destinations it is given on
// the command line, the activity it hands over (read back with the app's own
// readers of the user info) and its content folder's life.
#include "../src/LockedSession.h"

#include <App/PresetStore/PresetModel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace app;

namespace {

// One row of the parser table: the text as typed and the destination it must give, where an empty
// optional means the parser has to return an error.
struct DestinationRow {
    const char *text;
    std::optional<LockedCameraTransitionDestination> expected;  // none: refused
};

// Clears what an earlier run left under the same name, then creates the folder empty. The name is
// fixed, not unique per run, so two tests or two runs using one name at the same time would delete
// each other's files.
fs::path freshFolder(const char *name)
{
    const fs::path folder = fs::temp_directory_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

}  // namespace

TEST(LockedSession, DestinationsFromTheCommandLine)
{
    using Kind = LockedCameraTransitionDestination::Kind;
    const DestinationRow rows[] = {
        {"viewfinder", LockedCameraTransitionDestination{Kind::viewfinder}},
        {"luts", LockedCameraTransitionDestination{Kind::luts}},
        {"presets", LockedCameraTransitionDestination{Kind::presets}},
        {"gallery:Favorites", LockedCameraTransitionDestination::gallery(GalleryFilterMode::favorites)},
        {"gallery:Camera Roll", LockedCameraTransitionDestination::gallery(GalleryFilterMode::cameraRoll)},
        {"gallery:Timelapses", LockedCameraTransitionDestination::gallery(GalleryFilterMode::timelapses)},
        {"gallery:favorites", std::nullopt},  // the stored names as they are
        {"gallery:", std::nullopt},
        {"gallery", std::nullopt},
        {"lenses", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &row : rows) {
        const auto parsed = parseLockedDestination(row.text);
        // Has to come before the comparison below: once both sides agree on having a value, a
        // parsed result guarantees that row.expected can be dereferenced. A mismatch ends the
        // whole test, so later rows are not tried.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value()) << row.text;
        if (parsed)
            EXPECT_TRUE(*parsed == *row.expected) << row.text;
        else
            EXPECT_TRUE(parsed.error().starts_with("no such ")) << parsed.error();
    }
}

TEST(LockedSession, TheHandedOverActivityReadsBackAsTheAppReadsIt)
{
    const fs::path presets = freshFolder("locked-session-presets");
    // Saves into the same folder that is later passed by path to lockedCaptureActivity, which is
    // how the preset is found by its name.
    PresetModel model(presets);
    Preset night = PresetModel::defaultPresets().front();
    // The accented letter makes the name non-ASCII, so the lookup and the round trip through the
    // user info are checked beyond plain ASCII.
    night.name = "Night Sky \u00e9";
    ASSERT_TRUE(model.save(night).has_value());

    const auto destination = LockedCameraTransitionDestination::gallery(GalleryFilterMode::videos);
    const auto activity = lockedCaptureActivity(destination, "Night Sky \u00e9", presets);
    ASSERT_TRUE(activity.has_value()) << activity.error();
    EXPECT_EQ(activity->activityType, "NSUserActivityTypeLockedCameraCapture");
    const auto read = LockedCameraTransitionDestination::fromUserInfo(*activity);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(*read == destination);
    const auto preset = lockedCapturePreset(*activity);
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(preset->name, "Night Sky \u00e9");
    EXPECT_EQ(preset->captureModeType, night.captureModeType);

    // An empty preset name is no error: the activity is still made, just without a "preset" key.
    // An unknown name, as in the next case, fails instead.
    const auto alone = lockedCaptureActivity(destination, "", presets);
    ASSERT_TRUE(alone.has_value());
    EXPECT_FALSE(alone->userInfo.contains("preset"));
    const auto missing = lockedCaptureActivity(destination, "Gone", presets);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "no stored preset Gone");
}

TEST(LockedSession, TheContentFolderIsNamedOnlyWhenItIsDoneAndLeftoversAreHandedOn)
{
    const fs::path content = freshFolder("locked-session-content");
    // A session that was killed left its folder hidden, with a photo in it.
    fs::create_directories(content / ".LEFT" / "media");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before make looks at the folder.
    std::ofstream(content / ".LEFT" / "media" / "IMG_0001.JPG") << "jpeg";

    auto folder = LockedContentFolder::make(content);
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_TRUE(fs::exists(content / "LEFT" / "media" / "IMG_0001.JPG")) << "the leftover reaches the app";
    EXPECT_TRUE(fs::is_directory(folder->mediaFolder()));
    EXPECT_TRUE(fs::is_directory(folder->timelapsesFolder()));
    // While the session runs, its folder bears the final name with a dot in front: a final path of
    // content/X means media is at content/.X/media.
    EXPECT_EQ(folder->mediaFolder().parent_path().filename().string(), "." + folder->finalPath().filename().string());
    EXPECT_FALSE(fs::exists(folder->finalPath())) << "not offered while it is written";

    fs::create_directories(folder->timelapsesFolder() / "timelapse-1");
    std::ofstream(folder->timelapsesFolder() / "timelapse-1" / "VNTR_LAPSE_1_1.JPG") << "jpeg";
    // The result has three outcomes: an error, true when the folder now stands under its final
    // name, and false when there was nothing to keep. Hence both the has_value check and the
    // dereference. One file in a timelapse subfolder, with media left empty, is enough for true.
    const auto finished = folder->finish();
    ASSERT_TRUE(finished.has_value()) << finished.error();
    EXPECT_TRUE(*finished);
    EXPECT_TRUE(fs::exists(folder->finalPath() / "timelapses" / "timelapse-1" / "VNTR_LAPSE_1_1.JPG"));

    auto empty = LockedContentFolder::make(content);
    ASSERT_TRUE(empty.has_value());
    const auto nothing = empty->finish();
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(*nothing);
    EXPECT_FALSE(fs::exists(empty->finalPath()));
    // The parent of the media folder is the hidden working folder, so an empty session must leave
    // neither name behind.
    EXPECT_FALSE(fs::exists(empty->mediaFolder().parent_path()));
    // The iterator also lists dot names but doesn't descend, so a hidden folder left by either
    // session would make this 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(content), fs::directory_iterator()), 2) << "LEFT and the first";
}
