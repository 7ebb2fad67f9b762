#pragma once
// The support centre: "Ask us anything", "Request a feature", "Report a bug" (with
// the diagnostics archive when "Include diagnostics" is on) and "Export
// Diagnostics" through the share sheet; a long press on the "Experiencing an
// issue?" section shows the video event log. The screen never composes mail: it
// hands the kind and the archive's bytes to the host's handler.
//
// A report's archive and an export each run once at a time: presses while their
// archive is being made are ignored.
//
// Thread rules: the main thread; the handler is called there.

#include <App/Support/Diagnostics.h>
#include <App/Support/SupportMail.h>

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace platform::share {
class ShareSheet;
}

namespace app {

class KeyValueAppSettingsProvider;

using SendFeedbackHandler = std::function<void(AppSupportEmailType, std::optional<std::vector<std::uint8_t>>)>;

class AppSupportCenterView final : public QWidget {
    Q_OBJECT
public:
    struct SharedDiagnostics {
        std::filesystem::path url;
    };

    AppSupportCenterView(std::shared_ptr<const KeyValueAppSettingsProvider> settingsProvider,
                         DiagnosticsEventSource videoEventLog, SendFeedbackHandler sendFeedbackHandler,
                         QWidget *parent = nullptr);
    ~AppSupportCenterView() override;

    // The sheet "Export Diagnostics" presents (by default the desktop's).
    void setShareSheet(std::shared_ptr<platform::share::ShareSheet> sheet);
    // Where the archive's parts come from (tests).
    void setDiagnosticsSources(DiagnosticsSources sources) { sources_ = std::move(sources); }

    bool includeDiagnostics() const { return includeDiagnostics_; }
    void setIncludeDiagnostics(bool on);
    bool isLoadingDiagnostics() const { return isLoadingDiagnostics_; }
    bool isExportingDiagnostics() const { return isExportingDiagnostics_; }
    const std::optional<SharedDiagnostics> &sharedDiagnostics() const { return sharedDiagnostics_; }
    bool showEventLog() const { return showEventLog_; }

    QPushButton *askButton() const { return ask_; }
    QPushButton *requestButton() const { return request_; }
    QPushButton *reportButton() const { return report_; }
    QPushButton *includeToggle() const { return include_; }
    QWidget *generatingRow() const { return generating_; }
    QPushButton *exportButton() const { return export_; }
    QWidget *issueSection() const { return issueSection_; }
    QLabel *versionLabel() const { return version_; }
    // The event-log sheet's text (null while it is not shown).
    QPlainTextEdit *eventLogView() const { return eventLog_; }

    void askTapped();
    void requestTapped();
    void reportTapped();
    void exportTapped();
    void dismissEventLog();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateDiagnosticsRow();
    void longPressed();
    void presentShareSheet();
    // Makes the archive; `then` runs on the main thread while the view lives.
    void makeArchive(std::function<void(std::optional<std::filesystem::path>)> then);

    std::shared_ptr<const KeyValueAppSettingsProvider> settings_;
    DiagnosticsEventSource videoEventLog_;
    SendFeedbackHandler handler_;
    DiagnosticsSources sources_;
    std::shared_ptr<platform::share::ShareSheet> shareSheet_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    bool includeDiagnostics_ = true;
    bool isLoadingDiagnostics_ = false;
    bool isExportingDiagnostics_ = false;
    std::optional<SharedDiagnostics> sharedDiagnostics_;
    bool showEventLog_ = false;

    QLabel *version_ = nullptr;
    QPushButton *ask_ = nullptr;
    QPushButton *request_ = nullptr;
    QPushButton *report_ = nullptr;
    QPushButton *include_ = nullptr;
    QWidget *generating_ = nullptr;
    QPushButton *export_ = nullptr;
    QWidget *issueSection_ = nullptr;
    QWidget *eventLogSheet_ = nullptr;
    QPlainTextEdit *eventLog_ = nullptr;
    QTimer *pressTimer_ = nullptr;
    QPoint pressAt_;
};

// The handler that composes the support mail (the device's facts, the settings'
// user identifier) and hands it to the desktop's mail client.
SendFeedbackHandler supportMailHandler(std::shared_ptr<const KeyValueAppSettingsProvider> settingsProvider,
                                       ProgramLauncher launch = {});

// Shows the support centre over `host`, filling it, under a bar titled "App Support"
// whose back button closes it. Returns the view (owned by the host).
AppSupportCenterView *presentSupportCenter(QWidget *host,
                                           std::shared_ptr<const KeyValueAppSettingsProvider> settingsProvider,
                                           DiagnosticsEventSource videoEventLog, SendFeedbackHandler handler);

}  // namespace app
