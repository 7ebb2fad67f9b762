/*
 * Runs the context store and `publishAppContext()` against real files in a temporary folder made
 * for each test. Written files are examined with the external `jq` tool, so their JSON form is
 * checked without the app's own decoder; hand-written texts stand in for what a locked session
 * leaves behind.
 */
#include <App/LockScreen/LockedCaptureContextFile.h>

#include <App/Settings/KeyValueStore.h>
#include <App/Settings/LockScreenSettings.h>

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class ContextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `mkdtemp` fills in the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vantor-context-XXXXXX";
        root_ = ::mkdtemp(pattern);
        // Only the root exists at this point; the store has to create "LockedCapture" itself when
        // it writes first.
        file_ = root_ / "LockedCapture" / "app-context.json";
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(std::string_view text)
    {
        fs::create_directories(file_.parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on file
        // before the next read.
        std::ofstream(file_, std::ios::binary) << text;
    }
    std::string jq(const std::string &filter) const
    {
        // The filter is put between single quotes for the shell, so it must not contain one. The
        // newline `jq` prints is stripped below to allow plain comparisons such as "false".
        std::string out = photos_test::run("jq -c '" + filter + "' " + photos_test::quoted(file_));
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    fs::path root_, file_;
};

}  // namespace

TEST_F(ContextFileTest, TheAppsSnapshotIsWrittenWholeWithoutExcludedKeys)
{
    auto memory = std::make_shared<app::InMemoryKeyValueStore>();
    // These two excluded keys are given values first, so that their absence from the file is not
    // merely due to being unset.
    memory->setAny(std::string("/media/drive/Photos"), "com.vantor.userdefaults.Storage_photo");
    memory->setAny(true, "com.vantor.userdefaults.CleanFeedEnabled");
    app::UserDefaultsAppSettingsProvider tree(memory);
    app::FileLockedCaptureAppContextStore store(file_);
    ASSERT_TRUE(store.update(tree.makeAppContext()));

    // A snapshot must not list changes, or the next push would take it for pending work from the
    // locked screen.
    EXPECT_EQ(jq("has(\"modified\")"), "false");
    EXPECT_EQ(jq(".settings | has(\"VideoResolution\")"), "true");
    for (const char *excluded : {"Storage_photo", "ActiveLUTSettings", "CleanFeedEnabled", "PerModeCustomDirectories"})
        EXPECT_EQ(jq(std::string(".settings | has(\"") + excluded + "\")"), "false") << excluded;
    // Nothing but the file is left in its folder (the temporary file was renamed).
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(file_.parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"app-context.json"});

    auto back = store.read();
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, tree.makeAppContext());
}

TEST_F(ContextFileTest, WhatTheFileHoldsIsOutsideInput)
{
    app::FileLockedCaptureAppContextStore store(file_);
    {
        // Two levels: the outer result says the read succeeded, the inner optional that there was
        // nothing to read.
        auto none = store.read();
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none) << "no file: no context";
    }
    struct Case {
        const char *what;
        std::string text;
        bool reads;
        std::set<std::string> settingsKeys;  // when it reads
    };
    // A bad value or key costs only its own entry and the rest still reads, while a wrong overall
    // shape fails the whole file. The last text is valid JSON padded with spaces to 4194319 bytes,
    // 15 over the limit, so size is the only reason to refuse it.
    const Case cases[] = {
        {"a lock-screen change", R"({"settings":{"StandardPhotoCodec":0},"modified":["StandardPhotoCodec"]})", true, {"StandardPhotoCodec"}},
        {"a value of another type is dropped", R"({"settings":{"StandardPhotoCodec":"HEIF","HistogramEnabled":true}})", true,
         {"HistogramEnabled"}},
        {"an unknown key is dropped", R"({"settings":{"NoSuchKey":1}})", true, {}},
        {"not JSON", "{\"settings\":", false, {}},
        {"not an object", "[1,2]", false, {}},
        {"no settings", R"({"modified":[]})", false, {}},
        {"modified not an array", R"({"settings":{},"modified":"StandardPhotoCodec"})", false, {}},
        {"modified not texts", R"({"settings":{},"modified":[1]})", false, {}},
        {"too large", "{\"settings\":{}" + std::string(app::kMaxContextFileBytes, ' ') + "}", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        auto read = store.read();
        // Compared before the result is used, because an error holds no context to look into; the
        // trace names the case that failed.
        ASSERT_EQ(read.has_value(), c.reads) << (read ? "" : read.error());
        if (!c.reads)
            continue;
        ASSERT_TRUE(*read);
        std::set<std::string> keys;
        for (const auto &[key, value] : (*read)->settings.dict)
            keys.insert(key);
        EXPECT_EQ(keys, c.settingsKeys);
    }
    // A folder in the file's place is refused, not read.
    fs::remove(file_);
    // The path now exists, so the store gets past its "no file" answer and has to fail on reading.
    fs::create_directories(file_);
    EXPECT_FALSE(store.read());
}

// The push at launch and on resign-active never drops what the locked screen changed.
TEST_F(ContextFileTest, APushTakesOverPendingLockScreenChangesFirst)
{
    auto memory = std::make_shared<app::InMemoryKeyValueStore>();
    app::UserDefaultsAppSettingsProvider tree(memory);
    // Codec values as the file shows them: jpeg is 1 and heif is 0.
    tree.shared().setStandardPhotoCodec(app::StandardPhotoCodec::jpeg);
    app::FileLockedCaptureAppContextStore store(file_);
    EXPECT_FALSE(app::publishAppContext(tree, store)) << "nothing there: the snapshot is stored";
    EXPECT_EQ(jq(".settings.StandardPhotoCodec"), "1");

    // A session on the locked screen chose HEIF.
    write(R"({"settings":{"StandardPhotoCodec":0},"modified":["StandardPhotoCodec"]})");
    // The pending list sends the push down the takeover path: the app's jpeg gives way to 0 from
    // the file, and the snapshot stored afterwards carries 0 and no "modified".
    EXPECT_TRUE(app::publishAppContext(tree, store));
    EXPECT_EQ(tree.shared().standardPhotoCodec(), app::StandardPhotoCodec::heif);
    EXPECT_EQ(jq(".settings.StandardPhotoCodec"), "0");
    EXPECT_EQ(jq("has(\"modified\")"), "false");

    // Nothing pending: the app's own change goes out.
    tree.shared().setStandardPhotoCodec(app::StandardPhotoCodec::jpeg);
    // With the list gone, the 0 still in the file no longer counts as a change, so the app's jpeg
    // replaces it.
    EXPECT_FALSE(app::publishAppContext(tree, store));
    EXPECT_EQ(jq(".settings.StandardPhotoCodec"), "1");
}
