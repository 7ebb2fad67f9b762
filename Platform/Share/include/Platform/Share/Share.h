#pragma once
// The share sheet: offers files to "Save to…" (a folder the user picks: a file
// dialog, the FileChooser portal when sandboxed), "Open with…" (the OpenURI portal
// when sandboxed, else xdg-open), "Copy" (the files as text/uri-list on the
// clipboard) and "Mail" (xdg-email with the files attached, started with an argument
// vector, never through a shell). It reports once when it closes: which action ran,
// whether it did what it was asked, and whether the files must outlive the sheet (a
// program started on them reads them later).
//
// `RecordingShareSheet` is the deterministic stand-in of the tests and of runs
// without a screen: it records what it was shown and closes when told.
//
// Thread rules: main thread (Qt's GUI thread); the close report runs there.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace platform::share {

enum class ShareAction { saveTo, openWith, copy, mail };
// "Save to…", "Open with…", "Copy", "Mail".
const char *title(ShareAction action);

struct ShareResult {
    std::optional<ShareAction> action;  // none: cancelled
    bool completed = false;
    bool filesStillNeeded = false;      // a started program reads the files after the sheet closed
    std::string error;                  // why the action failed, empty otherwise
    std::vector<std::filesystem::path> written;  // "Save to…": the copies made
};

using CloseHandler = std::function<void(const ShareResult &)>;

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Shows the sheet for `items` over `parent`; `closed` runs once when it closes.
    virtual void present(const std::vector<std::filesystem::path> &items, QWidget *parent, CloseHandler closed) = 0;
};

// The sheet of the desktop. `chooseFolder` picks the "Save to…" folder (by default a
// folder dialog; none: cancelled); `launch` starts a program with its arguments
// (by default detached, through QProcess).
struct SystemShareSheetHooks {
    std::function<std::optional<std::filesystem::path>(QWidget *parent)> chooseFolder;
    std::function<bool(const std::string &program, const std::vector<std::string> &arguments)> launch;
    // Gives the sheet the look of the program's screens before it shows (none: the
    // platform's).
    std::function<void(QDialog &sheet)> style;
};
std::shared_ptr<ShareSheet> makeSystemShareSheet(SystemShareSheetHooks hooks = {});

// Runs `action` on `items` as the system sheet does ("Save to…" into `folder`).
ShareResult perform(ShareAction action, const std::vector<std::filesystem::path> &items,
                    const std::optional<std::filesystem::path> &folder, const SystemShareSheetHooks &hooks);

// The argument vector of "Mail": "--attach" before every file.
std::vector<std::string> mailArguments(const std::vector<std::filesystem::path> &items);
// Whether the process runs sandboxed (a Flatpak), so that the portals serve it.
bool isSandboxed();

class RecordingShareSheet final : public ShareSheet {
public:
    void present(const std::vector<std::filesystem::path> &items, QWidget *parent, CloseHandler closed) override;
    // What each `present` showed, in order.
    const std::vector<std::vector<std::filesystem::path>> &presented() const { return presented_; }
    bool isOpen() const { return static_cast<bool>(closed_); }
    // Closes the open sheet with `result` (cancelled by default).
    void close(ShareResult result = {});

private:
    std::vector<std::vector<std::filesystem::path>> presented_;
    CloseHandler closed_;
};

}  // namespace platform::share
