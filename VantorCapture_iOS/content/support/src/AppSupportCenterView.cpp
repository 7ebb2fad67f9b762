/*
 * Builds the support page and turns its buttons into calls of the feedback handler. Questions and
 * feature requests pass only their kind, while a bug report can first build a diagnostics archive
 * and pass its bytes along. Export builds an archive the same way but hands the file itself to a
 * share sheet. Both go through makeArchive(), whose completion checks the shared alive_ flag, so a
 * result that arrives after the page is gone only deletes its file. supportMailHandler() supplies
 * a handler that composes and sends the mail, and presentSupportCenter() lays the view over a host
 * widget as a page with a Back button.
 */
#include <App/Support/AppSupportCenterView.h>
#include <App/Theme/Buttons.h>

#include <App/Constants/Constants.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/SettingsProviders.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/Share/Share.h>
#include <Platform/UI/FontSize.h>

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

namespace app {
namespace {

namespace fs = std::filesystem;

// One hour, passed to makeDiagnosticsZip() for the bug report and the export alike, so both ask
// for the same window.
constexpr double kArchiveWindowSeconds = 3600;

// Word wrap lets long descriptions fold into a column that cannot scroll sideways. The colour goes
// into the style sheet as it stands, so it must be valid style sheet text such as "white" or
// "rgb(1, 2, 3)".
QLabel *label(const QString &text, const QFont &font, const QString &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

// Starts from the application's default font, so the family is left alone and only size and weight
// are set.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    platform::ui::setLayoutPointSize(f, size);
    f.setWeight(weight);
    return f;
}

// The button that belongs to a section is not part of the returned box; the constructor adds it to
// the column right after. The texts are child labels of the box, which the long-press filter
// relies on.
QWidget *section(const QString &title, const QString &description, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 5);
    column->setSpacing(5);
    auto *divider = new QWidget(box);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgb(34, 34, 34);"));
    column->addSpacing(5);
    column->addWidget(divider);
    column->addSpacing(5);
    column->addWidget(label(title, appFont(20, FontWeight::semibold), QStringLiteral("white"), box));
    column->addWidget(label(description, systemFont(12), QStringLiteral("rgb(236, 237, 242)"), box));
    return box;
}

// The accent colour is read once and written into the style sheet, so a button that already exists
// keeps its colour when the theme changes.
QPushButton *emailButton(const QString &title, QWidget *parent)
{
    auto *b = new QPushButton(title, parent);
    b->setFont(appFont(15, FontWeight::semibold));
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border-radius: 6px; padding: 6px 12px; }")
                         .arg(accent.name()));
    return b;
}

// The stretch takes the free width and pushes the button to the right edge, less a 10 pixel
// margin. Adding the button to the layout also makes the row its parent, so it is then owned by
// the row.
QWidget *rightAligned(QWidget *button, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 10, 0);
    h->addStretch(1);
    h->addWidget(button);
    return row;
}

// Gives nullopt when the file cannot be opened. An empty file is not a failure: it gives an empty
// vector.
std::optional<std::vector<std::uint8_t>> readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

}  // namespace

// Either callback may be empty: without a handler the mail buttons do nothing, and without an
// event log source a long press does nothing.
AppSupportCenterView::AppSupportCenterView(std::shared_ptr<const KeyValueAppSettingsProvider> settingsProvider,
                                           DiagnosticsEventSource videoEventLog,
                                           SendFeedbackHandler sendFeedbackHandler, QWidget *parent)
    : QWidget(parent), settings_(std::move(settingsProvider)), videoEventLog_(std::move(videoEventLog)),
      handler_(std::move(sendFeedbackHandler))
{
    setObjectName(QStringLiteral("AppSupportCenterView"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#AppSupportCenterView { background: rgb(9, 9, 11); }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content widget follows the viewport's width, which is what makes the wrapped labels fold
    // to the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column fits the page's width (the settings screen's pages are narrower
    // than the camera screen); nothing scrolls sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A rule without a selector also reaches the child widgets, so the labels state their own
    // transparent background to let what lies behind them show.
    scroll->setStyleSheet(QStringLiteral("background: rgb(9, 9, 11);"));
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);

    // Header.
    auto *logo = new QLabel(content);
    logo->setObjectName(QStringLiteral("vantor_logo"));
    logo->setFixedSize(50, 50);
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto *name = label(QStringLiteral("Fotaro by Vantor"), systemFont(15), QStringLiteral("white"), content);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    const auto &info = mainBundleInfo();
    // A short version of 2.1 with bundle version 57 reads "v2.1 (57)".
    version_ = label(QString::fromStdString("v" + infoText(info, "CFBundleShortVersionString") + " (" +
                                            infoText(info, "CFBundleVersion") + ")"),
                     systemFont(15), QStringLiteral("white"), content);
    version_->setAlignment(Qt::AlignCenter);
    column->addWidget(version_);

    column->addWidget(section(QStringLiteral("Have a question?"),
                              QStringLiteral("We're happy to help you get started with any aspect of the app. We can "
                                             "also help you set up your Vantor hardware."),
                              content));
    ask_ = emailButton(QStringLiteral("Ask us anything"), content);
    column->addWidget(rightAligned(ask_, content));
    column->addWidget(section(QStringLiteral("Feature request or suggestion?"),
                              QStringLiteral("We love hearing from our users. Though we may not get to every request, "
                                             "we're always happy to talk and add your ideas to our list."),
                              content));
    request_ = emailButton(QStringLiteral("Request a feature"), content);
    column->addWidget(rightAligned(request_, content));
    issueSection_ = section(QStringLiteral("Experiencing an issue?"),
                            QStringLiteral("We'd love to get it fixed. You can optionally include diagnostic data to "
                                           "help us quickly uncover the source of the problem."),
                            content);
    // The long press is watched on the section and on the widgets inside it, so it counts wherever
    // in the section the press lands. findChildren() lists the widgets that exist at this moment,
    // so this has to follow the building of the section.
    issueSection_->installEventFilter(this);
    for (auto *child : issueSection_->findChildren<QWidget *>())
        child->installEventFilter(this);
    column->addWidget(issueSection_);

    // The diagnostics row.
    auto *row = new QWidget(content);
    row->setObjectName(QStringLiteral("DiagnosticsRow"));
    row->setStyleSheet(QStringLiteral("#DiagnosticsRow { background: rgb(51, 51, 64); border-radius: 5px; }"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(10, 10, 10, 10);
    include_ = new QPushButton(QStringLiteral("Include diagnostics"), row);
    include_->setCheckable(true);
    include_->setChecked(true);
    include_->setFlat(true);
    include_->setFont(systemFont(15));
    include_->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170); text-align: left; border: none;"));
    // Connected after setChecked(true), so the initial check does not call back.
    // updateDiagnosticsRow() at the end of the constructor then brings the button in line with
    // includeDiagnostics_; the member decides, not the button.
    connect(include_, &QPushButton::toggled, this, [this](bool on) { setIncludeDiagnostics(on); });
    // Shares the row with the toggle and takes its place while a report is being made;
    // updateDiagnosticsRow() shows one of the two at a time.
    generating_ = new QWidget(row);
    auto *g = new QHBoxLayout(generating_);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(10);
    g->addWidget(label(QStringLiteral("Generating report..."), systemFont(15), QStringLiteral("rgb(170, 170, 170)"),
                       generating_));
    h->addWidget(include_);
    h->addWidget(generating_);
    h->addStretch(1);
    column->addWidget(row);
    // The button under the row, right-aligned as the other sections' buttons: beside
    // the toggle it made the column wider than a settings page.
    report_ = emailButton(QStringLiteral("Report a bug"), content);
    column->addSpacing(8);
    column->addWidget(rightAligned(report_, content));
    column->addSpacing(20);
    column->addStretch(1);
    column->addWidget(label(QStringLiteral("Diagnostics include device type, software version, app settings, and "
                                           "recent logs. This does not include private photos, videos, or other "
                                           "personally identifiable information."),
                            systemFont(12), QStringLiteral("rgb(170, 170, 170)"), content));
    export_ = new QPushButton(QStringLiteral("Export Diagnostics"), content);
    export_->setFont(systemFont(14));
    export_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204); border: 1px solid rgba(255, 255, 255, 204);"
                                          " border-radius: 6px; padding: 6px 12px;"));
    column->addWidget(export_, 0, Qt::AlignLeft);

    connect(ask_, &QPushButton::clicked, this, [this] { askTapped(); });
    connect(request_, &QPushButton::clicked, this, [this] { requestTapped(); });
    connect(report_, &QPushButton::clicked, this, [this] { reportTapped(); });
    connect(export_, &QPushButton::clicked, this, [this] { exportTapped(); });

    // Started by a press in eventFilter() and stopped there by a release or a larger move. If it
    // runs out after 500 ms, the press counts as long.
    pressTimer_ = new QTimer(this);
    pressTimer_->setSingleShot(true);
    pressTimer_->setInterval(500);
    connect(pressTimer_, &QTimer::timeout, this, [this] { longPressed(); });
    // Has to come after the widgets are built, because it uses include_, generating_ and export_
    // without checking them.
    updateDiagnosticsRow();
}

// Clearing the flag tells pending archive and share callbacks that the view is gone. An exported
// archive the view still holds is deleted here, since the sheet's callback will then do nothing.
AppSupportCenterView::~AppSupportCenterView()
{
    *alive_ = false;
    if (sharedDiagnostics_)
        Diagnostics::removeArchive(sharedDiagnostics_->url);
}

// A sheet set before the first export is used instead of the system one, which presentShareSheet()
// makes only when none is there. Setting null brings the system sheet back at the next export.
void AppSupportCenterView::setShareSheet(std::shared_ptr<platform::share::ShareSheet> sheet)
{
    shareSheet_ = std::move(sheet);
}

// Called by the toggle and by code. When the button differs, setChecked() emits toggled and comes
// back here with the same value; the comparison then finds them equal, which ends the loop.
void AppSupportCenterView::setIncludeDiagnostics(bool on)
{
    includeDiagnostics_ = on;
    if (include_->isChecked() != on)
        include_->setChecked(on);
    include_->setText(QString::fromUtf8(on ? "\u25C9  Include diagnostics" : "\u25CB  Include diagnostics"));
}

// Has to be called after a change to either loading flag, as nothing watches them. Only
// includeDiagnostics_ and isLoadingDiagnostics_ both true show "Generating report..."; with any
// other pairing the toggle is visible.
void AppSupportCenterView::updateDiagnosticsRow()
{
    const bool generating = includeDiagnostics_ && isLoadingDiagnostics_;
    include_->setVisible(!generating);
    generating_->setVisible(generating);
    setIncludeDiagnostics(includeDiagnostics_);
    export_->setText(isExportingDiagnostics_ ? QStringLiteral("\u29D7  Export Diagnostics")
                                             : QStringLiteral("\u21EA  Export Diagnostics"));
}

void AppSupportCenterView::askTapped()
{
    if (handler_)
        handler_(AppSupportEmailType::question, std::nullopt);
}

void AppSupportCenterView::requestTapped()
{
    if (handler_)
        handler_(AppSupportEmailType::featureRequest, std::nullopt);
}

// Without diagnostics the handler runs at once. With them it runs from the completion of
// makeArchive(), and it runs even when no archive could be made or read: the report then goes out
// with nullopt instead of being lost.
void AppSupportCenterView::reportTapped()
{
    if (!includeDiagnostics_) {
        if (handler_)
            handler_(AppSupportEmailType::bugReport, std::nullopt);
        return;
    }
    // Further taps while an archive is being made are dropped, so one report does not become
    // several mails.
    if (isLoadingDiagnostics_)
        return;
    // Set before makeArchive() is called. If it were set afterwards, a completion that ran before
    // the call returned would leave the flag stuck at true and block later reports.
    isLoadingDiagnostics_ = true;
    updateDiagnosticsRow();
    // Capturing the bare this is possible because makeArchive() calls the completion only while
    // the view is alive.
    makeArchive([this](std::optional<fs::path> archive) {
        isLoadingDiagnostics_ = false;
        updateDiagnosticsRow();
        std::optional<std::vector<std::uint8_t>> bytes;
        if (archive) {
            bytes = readBytes(*archive);
            // The mail has its bytes: the archive is not needed any more.
            Diagnostics::removeArchive(*archive);
        }
        if (handler_)
            handler_(AppSupportEmailType::bugReport, std::move(bytes));
    });
}

// Unlike the bug report, this keeps the file on disk and remembers it in sharedDiagnostics_,
// because the share sheet works with a path. It has its own busy flag, so an export and a report
// can run at the same time.
void AppSupportCenterView::exportTapped()
{
    if (isExportingDiagnostics_)
        return;
    isExportingDiagnostics_ = true;
    updateDiagnosticsRow();
    makeArchive([this](std::optional<fs::path> archive) {
        if (archive) {
            // An earlier export that the sheet has not answered yet is deleted before its path is
            // overwritten; afterwards nothing here would know where it is.
            if (sharedDiagnostics_)
                Diagnostics::removeArchive(sharedDiagnostics_->url);
            sharedDiagnostics_ = SharedDiagnostics{*archive};
        }
        isExportingDiagnostics_ = false;
        updateDiagnosticsRow();
        // When no archive was made and none is held, the sheet stays closed.
        if (sharedDiagnostics_)
            presentShareSheet();
    });
}

// The file's ownership passes to the completion, which has to delete it or remember it; nullopt
// means no archive was made. If the view has gone, the file is deleted here, because nobody else
// would do it. The weak pointer lets the callback test for the view without keeping anything of it
// alive.
void AppSupportCenterView::makeArchive(std::function<void(std::optional<fs::path>)> then)
{
    std::weak_ptr<bool> alive = alive_;
    Diagnostics::makeDiagnosticsZip(settings_, kArchiveWindowSeconds, videoEventLog_,
                                    [alive, then = std::move(then)](std::optional<fs::path> archive) {
                                        if (auto a = alive.lock(); a && *a)
                                            then(std::move(archive));
                                        else if (archive)
                                            Diagnostics::removeArchive(*archive);  // the screen went meanwhile
                                    },
                                    sources_);
}

// Needs sharedDiagnostics_ to be set, as it is read without a check. The system sheet is made at
// first use and kept for later exports.
void AppSupportCenterView::presentShareSheet()
{
    if (!shareSheet_)
        shareSheet_ = platform::share::makeSystemShareSheet({.style = styleDarkDialog});
    std::weak_ptr<bool> alive = alive_;
    shareSheet_->present({sharedDiagnostics_->url}, this, [this, alive](const platform::share::ShareResult &result) {
        // Saved or cancelled: the archive goes. A program the sheet started (a mail,
        // "Open with…", a copy pasted later) still reads it: it stays in its private
        // folder for that program.
        if (auto a = alive.lock(); a && *a && sharedDiagnostics_) {
            if (!result.filesStillNeeded)
                Diagnostics::removeArchive(sharedDiagnostics_->url);
            // Forgetting the record ends this view's hold on the file. When the file is still
            // needed, neither the destructor nor the next export can then delete it.
            sharedDiagnostics_.reset();
        }
    });
}

// Sees the mouse events of the issue section and only observes them: they are passed on, so the
// widgets still get their own handling.
bool AppSupportCenterView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Global coordinates keep the distance comparable whichever of the watched widgets reports
        // the move.
        pressAt_ = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        pressTimer_->start();
        break;
    case QEvent::MouseMove:
        // The distance is the sum of both axes: 6 right and 4 down is 10 and still counts as
        // holding still, 6 and 5 is 11 and cancels. Moving back does not restart the timer.
        if ((static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - pressAt_).manhattanLength() > 10)
            pressTimer_->stop();
        break;
    case QEvent::MouseButtonRelease:
        pressTimer_->stop();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Needs an event log source, and showEventLog_ keeps a second long press from stacking another
// sheet on the open one.
void AppSupportCenterView::longPressed()
{
    if (!videoEventLog_ || showEventLog_)
        return;
    showEventLog_ = true;
    eventLogSheet_ = new QWidget(this);
    eventLogSheet_->setObjectName(QStringLiteral("VideoEventLogSheet"));
    eventLogSheet_->setStyleSheet(QStringLiteral("#VideoEventLogSheet { background: rgb(20, 20, 24); }"));
    auto *v = new QVBoxLayout(eventLogSheet_);
    auto *done = new QPushButton(QStringLiteral("Done"), eventLogSheet_);
    connect(done, &QPushButton::clicked, this, [this] { dismissEventLog(); });
    v->addWidget(done, 0, Qt::AlignRight);
    eventLog_ = new QPlainTextEdit(eventLogSheet_);
    eventLog_->setReadOnly(true);
    // The log is read once, when the sheet opens; events that come later appear only after closing
    // and reopening it.
    eventLog_->setPlainText(QString::fromStdString(videoLogText(videoEventLog_())));
    eventLog_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    v->addWidget(eventLog_);
    // The sheet is in no layout, so it needs its geometry set by hand. A child added to a visible
    // widget also stays hidden until show(), and raise() puts it above the page's content.
    eventLogSheet_->setGeometry(rect());
    eventLogSheet_->show();
    eventLogSheet_->raise();
}

// Runs inside the click of the Done button, which is a child of the sheet, so the sheet must
// outlive the signal: deleteLater() waits for the event loop. The pointers are cleared at once,
// and the text view goes with its parent.
void AppSupportCenterView::dismissEventLog()
{
    if (!eventLogSheet_)
        return;
    eventLogSheet_->deleteLater();
    eventLogSheet_ = nullptr;
    eventLog_ = nullptr;
    showEventLog_ = false;
}

// The returned handler shares ownership of the settings provider and so keeps it alive. Facts and
// user ID are gathered at the moment of sending, not when the handler is made; without a provider
// the user ID stays unset.
SendFeedbackHandler supportMailHandler(std::shared_ptr<const KeyValueAppSettingsProvider> settingsProvider,
                                       ProgramLauncher launch)
{
    return [settingsProvider = std::move(settingsProvider), launch = std::move(launch)](
               AppSupportEmailType type, std::optional<std::vector<std::uint8_t>> archive) {
        SupportMailFacts facts = SupportMailFacts::current();
        if (settingsProvider)
            facts.userID = settingsProvider->general().userID();
        sendSupportMail(supportMail(type, facts, std::move(archive)), launch);
    };
}

// The host must not be null. The page belongs to the host and the returned view to the page, so
// the pointer is no longer valid once Back has been tapped and the page deleted.
AppSupportCenterView *presentSupportCenter(QWidget *host,
                                           std::shared_ptr<const KeyValueAppSettingsProvider> settingsProvider,
                                           DiagnosticsEventSource videoEventLog, SendFeedbackHandler handler)
{
    auto *page = new QWidget(host);
    page->setObjectName(QStringLiteral("AppSupportPage"));
    page->setStyleSheet(QStringLiteral("#AppSupportPage { background: rgb(9, 9, 11); }"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QWidget(page);
    auto *h = new QHBoxLayout(bar);
    auto *back = new QPushButton(QStringLiteral("\u2039 Back"), bar);
    back->setObjectName(QStringLiteral("AppSupportBack"));
    back->setFlat(true);
    back->setStyleSheet(QStringLiteral("color: white; border: none;"));
    auto *title = label(QStringLiteral("App Support"), systemFont(17), QStringLiteral("white"), bar);
    title->setObjectName(QStringLiteral("AppSupportTitle"));
    title->setAlignment(Qt::AlignCenter);
    h->addWidget(back);
    h->addWidget(title, 1);
    // Balances the Back button so that the title sits in the middle of the bar: a button 60 wide
    // on the left is matched by 60 of empty space on the right.
    h->addSpacing(back->sizeHint().width());
    v->addWidget(bar);
    auto *view = new AppSupportCenterView(std::move(settingsProvider), std::move(videoEventLog), std::move(handler), page);
    v->addWidget(view, 1);
    // The button is a child of the page it closes, so the deletion is deferred until its click has
    // been handled. Deleting the page also runs the view's destructor.
    QObject::connect(back, &QPushButton::clicked, page, [page] { page->deleteLater(); });
    page->setGeometry(host->rect());
    page->show();
    page->raise();
    return view;
}

}  // namespace app
