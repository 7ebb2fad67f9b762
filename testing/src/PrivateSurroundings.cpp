// Linked into every test program: a program started by hand (the usual way to debug
// one case), not through CTest's wrapper (cmake/TestEnvironment.sh), gets the same
// surroundings of its own before anything reads the environment: HOME, the XDG
// folders, TMPDIR and the PulseAudio runtime folder in a new folder under <build>/t,
// removed when the program exits (kept and named on stderr when
// VANTOR_KEEP_TEST_FOLDERS is set). So a case run by hand never makes the app's data
// folder in the developer's home nor reaches the developer's sound server.
//
// The wrapper marks the folder it made in VANTOR_TEST_SURROUNDINGS (an empty value
// counts as none); this sets the same mark, so that a child process of the program (a death test, a child half of a
// case, a helper program) stays in its parent's folder and leaves its removal to it.

#include <Testing/BuildPaths.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char *kMarkVariable = "VANTOR_TEST_SURROUNDINGS";

// What the wrapper clears: where the user's own settings for a run by hand would
// point the tests at the user's files, devices or sound server.
constexpr const char *kClearedVariables[] = {
    "PULSE_SERVER", "PULSE_COOKIE", "PULSE_CLIENTCONFIG",
    "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR", "XDG_MUSIC_DIR", "XDG_PICTURES_DIR",
    "XDG_PUBLICSHARE_DIR", "XDG_TEMPLATES_DIR", "XDG_VIDEOS_DIR",
    "VANTOR_DATA_DIR", "VANTOR_PHOTOS_LIBRARY", "VANTOR_PHOTOS_AUTHORIZATION", "VANTOR_CAPTURE_BACKEND",
    "VANTOR_AUDIO_BACKEND", "VANTOR_BLUETOOTH_BACKEND", "VANTOR_LOCATION_SOURCE", "VANTOR_DEVICE_MODEL",
    "VANTOR_DEVICE_BACKEND", "VANTOR_SIMULATED_PHOTO_CASE", "VANTOR_SIMULATED_CAMERA_REQUESTS",
    "VANTOR_CAMERA_PERMISSION",
};

// The folder this process made, and the process that made it (a forked child that
// exits must not remove it under its parent). Never destroyed: it is read after the
// exit handlers that destroy the globals have run.
const std::string *gMadeFolder = nullptr;
pid_t gMaker = -1;

[[noreturn]] void giveUp(const char *what, const std::string &path)
{
    std::fprintf(stderr, "test surroundings: cannot %s %s\n", what, path.c_str());
    std::_Exit(2);
}

void makeFolder(const fs::path &path, fs::perms perms = fs::perms::owner_all)
{
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        giveUp("make", path.string());
    fs::permissions(path, perms, error);
}

// Runs before the static initialisers of the program's own units (and before main),
// while no thread of the program exists yet, so setenv races with no reader.
__attribute__((constructor(101))) void setUpSurroundings()
{
    if (const char *mark = std::getenv(kMarkVariable); mark && *mark)
        return;
    const fs::path root = testing_support::buildTreePath("t");
    makeFolder(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
    std::string pattern = (root / "XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        giveUp("make a folder in", root.string());
    const fs::path dir = pattern;
    const fs::path home = dir / "h";
    for (const char *sub : {".config", ".local/share", ".local/state", ".cache"})
        makeFolder(home / sub);
    makeFolder(dir / "r" / "pulse");
    makeFolder(dir / "t");

    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "r").c_str(), 1);
    ::setenv("TMPDIR", (dir / "t").c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (dir / "r" / "pulse").c_str(), 1);
    for (const char *name : kClearedVariables)
        ::unsetenv(name);
    // Place names never come from the public geocoding service (as the wrapper sets).
    ::setenv("VANTOR_GEOCODING_URL", "http://127.0.0.1:9", 1);
    ::setenv(kMarkVariable, dir.c_str(), 1);
    gMadeFolder = new std::string(dir.string());
    gMaker = ::getpid();
}

// Runs after main has returned and the program's exit handlers (its units' globals)
// have run.
__attribute__((destructor(101))) void removeSurroundings()
{
    if (!gMadeFolder || ::getpid() != gMaker)
        return;
    if (std::getenv("VANTOR_KEEP_TEST_FOLDERS")) {
        std::fprintf(stderr, "test folders kept in %s\n", gMadeFolder->c_str());
        return;
    }
    // A case may leave a folder it made read-only.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(*gMadeFolder, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_directory(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(*gMadeFolder, error);
}

}  // namespace
