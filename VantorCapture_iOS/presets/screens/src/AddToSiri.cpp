/*
 * Builds the list of shortcuts once, shows it as rows, and runs at most one phrase sheet at a
 * time. A click goes to didSelectRow, which closes an open sheet, stores the row in
 * currentlyAddingIndex_ and opens a new one. The sheet's signals lead either to addVoiceShortcut
 * or straight to closing. The donation's answer is handed to the application's thread and ends in
 * addVoiceShortcutDidFinish, which records the phrase and rebuilds the rows. List item 0 is the
 * header, so shortcut n sits at item n + 1.
 */
#include <App/PresetScreens/AddToSiri.h>

#include <App/Logging/OSLogging.h>
#include <App/PresetStore/PresetModel.h>
#include <App/Theme/Buttons.h>

#include <QPainter>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace app {

namespace {

// The row's add mark: a white plus in a ring, 20 points.
QPixmap plusImage(qreal ratio)
{
    // At a ratio of 2 this makes 40 by 40 pixels. With the ratio set before the painter starts,
    // the drawing below still uses 20-point coordinates.
    QPixmap pixmap(QSize(20, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.6));
    // The 1.6 pen reaches 0.8 beyond the outline, so the ring spans 0.2 to 19.8 and is not clipped
    // at the edges.
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.drawLine(QPointF(10, 5.5), QPointF(10, 14.5));
    p.drawLine(QPointF(5.5, 10), QPointF(14.5, 10));
    return pixmap;
}

QFont siriFont(int size, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

// The header row: the title and what the screen is for.
QWidget *makeSiriHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 30, 0, 30);
    layout->setSpacing(0);
    auto *title = new QLabel("Add to Siri", header);
    title->setObjectName("siriHeaderTitle");
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(30);
    title->setFont(siriFont(27, QFont::DemiBold));
    title->setStyleSheet("color: white;");
    auto *text = new QLabel("Tap any of these Vantor shortcuts to add them to Siri", header);
    text->setObjectName("siriHeaderText");
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFixedWidth(227);
    text->setFont(siriFont(15, QFont::Normal));
    text->setStyleSheet("color: white;");
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    return header;
}

// Without an analytics service the event is dropped.
void logSiriEvent(const std::string &name)
{
    if (const auto analytics = OutsideServices::analytics())
        analytics->logEvent(name, {});
}

}  // namespace

// --- Cell ---

AddToSiriCell::AddToSiriCell(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 5, 30, 5);
    auto *container = new QWidget(this);
    container->setObjectName("siriCellContainer");
    // With the 5-point margins above and below this comes to 70, the row height that reloadData
    // gives the list item.
    container->setFixedHeight(60);
    container->setAttribute(Qt::WA_StyledBackground);
    // Tied to the object name, so the labels inside do not get a border of their own.
    container->setStyleSheet(
        "#siriCellContainer { background: rgb(119, 119, 119); border: 1px solid lightgray; border-radius: 5px; }");
    outer->addWidget(container);
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(20, 0, 20, 0);
    shortcutName_ = new QLabel(container);
    shortcutName_->setFont(siriFont(16, QFont::Medium));
    shortcutName_->setStyleSheet("color: white;");
    shortcutSuccess_ = new QLabel(container);
    shortcutSuccess_->setFont(siriFont(14, QFont::Light));
    shortcutSuccess_->setStyleSheet("color: white;");
    plusIcon_ = new QLabel(container);
    plusIcon_->setFixedSize(20, 20);
    plusIcon_->setPixmap(plusImage(plusIcon_->devicePixelRatioF()));
    row->addWidget(shortcutName_, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(shortcutSuccess_, 0, Qt::AlignVCenter);
    row->addWidget(plusIcon_, 0, Qt::AlignVCenter);
    // Puts a new cell in its state without a phrase; otherwise the plus and the empty success
    // label would both take up space.
    prepareForReuse();
}

void AddToSiriCell::configure(const SiriShortcutData &data)
{
    shortcutName_->setText(QString::fromStdString(data.title));
    // Without a phrase the icon and the success label are left as they are, so a cell that showed
    // one before needs prepareForReuse first.
    if (data.confirmTitle) {
        plusIcon_->setVisible(false);
        shortcutSuccess_->setText(QString::fromStdString(*data.confirmTitle));
        shortcutSuccess_->setVisible(true);
    }
}

void AddToSiriCell::prepareForReuse()
{
    plusIcon_->setVisible(true);
    shortcutSuccess_->setVisible(false);
}

// --- Sheet ---

AddVoiceShortcutDialog::AddVoiceShortcutDialog(const IntentInteraction &shortcut, QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Add to Siri");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Record a phrase for this shortcut", this));
    phrase_ = new QLineEdit(QString::fromStdString(shortcut.suggestedInvocationPhrase), this);
    phrase_->setObjectName("phraseField");
    layout->addWidget(phrase_);
    auto *buttons = new QHBoxLayout;
    cancel_ = new QPushButton("Cancel", this);
    add_ = new QPushButton("Add to Siri", this);
    add_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(add_);
    layout->addLayout(buttons);
    // This is the class's own signal with the phrase, which hides QDialog's finished(int). The
    // button does not close the sheet; it stays open until its owner closes it.
    connect(add_, &QPushButton::clicked, this, [this] { emit finished(phrase_->text()); });
    connect(cancel_, &QPushButton::clicked, this, &AddVoiceShortcutDialog::cancelled);
    // Escape and closing the window reject the dialog, so they count as a cancel too.
    connect(this, &QDialog::rejected, this, &AddVoiceShortcutDialog::cancelled);
}

// --- Screen ---

AddToSiriTableViewController::AddToSiriTableViewController(Preset currentSettingsPreset,
                                                           std::filesystem::path presetsFolder, QWidget *parent)
    : QWidget(parent), currentSettingsPreset_(std::move(currentSettingsPreset)),
      presetsFolder_(std::move(presetsFolder))
{
    setWindowTitle("Add To Siri");
    // Qt paints a style sheet background on a QWidget subclass only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // The page's own background only: a bare rule would paint every label black too.
    setObjectName("addToSiriPage");
    setStyleSheet("#addToSiriPage { background: rgb(9, 9, 11); }");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QListWidget(this);
    table_->setObjectName("addToSiriTable");
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setStyleSheet("QListWidget { background: rgb(9, 9, 11); } QListWidget::item { border: none; }");
    layout->addWidget(table_);
    connect(table_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int index = table_->row(item);
        // Item 0 becomes section 0, row 0; item 3, for example, becomes section 1, row 2.
        didSelectRow(index == 0 ? 0 : 1, index == 0 ? 0 : index - 1);
    });
    // The rows are built from shortcuts_, so the loading comes first.
    loadShortcuts();
    reloadData();
}

// Disconnects the sheet while the members still exist; as a child widget it would otherwise be
// deleted only after they are gone.
AddToSiriTableViewController::~AddToSiriTableViewController() { dismissSheet(); }

// Appends without clearing, so a second call would double the entries.
void AddToSiriTableViewController::loadShortcuts()
{
    PresetModel store(presetsFolder_);
    auto loaded = store.loadStoredPresets();
    // A failed read is only printed. Then, as with no stored presets, "Open Preset" is left out
    // and the list has two shortcuts instead of three.
    if (!loaded)
        std::fprintf(stdout, "%s\n", loaded.error().description().c_str());
    else if (*loaded && !(*loaded)->empty())
        shortcuts_.push_back({"Open Preset", interaction(makeOpenPresetIntent((*loaded)->front())), std::nullopt});
    shortcuts_.push_back({"Start Shooting", interaction(makeOpenAppIntent(currentSettingsPreset_)), std::nullopt});
    shortcuts_.push_back({"Trigger Shutter",
                          interaction(TriggerShutterIntent{"Trigger Shutter", CaptureModeIntent::currentMode}),
                          std::nullopt});
}

int AddToSiriTableViewController::numberOfRows(int section) const
{
    switch (section) {
    case 0: return 1;
    case 1: return int(shortcuts_.size());
    default: return 0;
    }
}

AddToSiriCell *AddToSiriTableViewController::cell(int row) const
{
    auto *item = table_->item(row + 1);
    // Null past the end, where there is no item, and for row -1, which reaches the header, whose
    // widget is no AddToSiriCell.
    return item ? qobject_cast<AddToSiriCell *>(table_->itemWidget(item)) : nullptr;
}

// Replaces every row widget, so a pointer obtained from cell() must not be kept across a call.
void AddToSiriTableViewController::reloadData()
{
    table_->clear();
    auto *headerItem = new QListWidgetItem(table_);
    // Enabled but not selectable. A click on the header still arrives in didSelectRow, which
    // ignores section 0.
    headerItem->setFlags(Qt::ItemIsEnabled);
    auto *header = makeSiriHeader(table_);
    // The list does not size an item by its widget, so the height has to be given explicitly.
    headerItem->setSizeHint(header->sizeHint());
    table_->setItemWidget(headerItem, header);
    for (const auto &data : shortcuts_) {
        auto *item = new QListWidgetItem(table_);
        auto *row = new AddToSiriCell(table_);
        row->configure(data);
        item->setSizeHint(QSize(row->sizeHint().width(), 70));
        table_->setItemWidget(item, row);
    }
}

void AddToSiriTableViewController::didSelectRow(int section, int row)
{
    table_->clearSelection();
    if (section != 1 || row < 0 || row >= int(shortcuts_.size()))
        return;
    dismissSheet();
    auto *sheet = new AddVoiceShortcutDialog(shortcuts_[std::size_t(row)].shortcut, this);
    // The sheet is made on the heap and open() returns at once, so closing is what frees it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &AddVoiceShortcutDialog::finished, this, [this](const QString &phrase) {
        const IntentInteraction shortcut = shortcuts_[std::size_t(currentlyAddingIndex_)].shortcut;
        // The answer may come after the screen is gone; the QPointer is then null and the answer
        // is dropped.
        QPointer<AddToSiriTableViewController> screen(this);
        addVoiceShortcut(shortcut, phrase.toStdString(), [screen](std::expected<VoiceShortcut, std::string> result) {
            // Going through the application object runs the null check and the update on its
            // thread: directly when already there, queued otherwise.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [screen, result = std::move(result)] {
                if (screen)
                    screen->addVoiceShortcutDidFinish(result);
            });
        });
    });
    connect(sheet, &AddVoiceShortcutDialog::cancelled, this, [this] { addVoiceShortcutDidCancel(); });
    currentlyAddingIndex_ = row;
    sheet_ = sheet;
    sheet->open();
    logSiriEvent("siri_shortcut_add_to_siri_pressed");
}

// Takes success and failure alike and closes the sheet after both. On success the phrase hello is
// stored as "hello", with the quotation marks included; on failure the rows stay untouched and the
// error is logged.
void AddToSiriTableViewController::addVoiceShortcutDidFinish(const std::expected<VoiceShortcut, std::string> &result)
{
    if (result && currentlyAddingIndex_ < int(shortcuts_.size())) {
        shortcuts_[std::size_t(currentlyAddingIndex_)].confirmTitle = "\"" + result->invocationPhrase + "\"";
        reloadData();
    } else if (!result) {
        OSLogging::general().error("Voice shortcut not added: {}", result.error());
    }
    dismissSheet();
}

void AddToSiriTableViewController::addVoiceShortcutDidCancel() { dismissSheet(); }

void AddToSiriTableViewController::dismissSheet()
{
    if (auto *sheet = sheet_.data()) {
        // The order matters. Closing a visible dialog rejects it, which emits cancelled and would
        // lead back here, so the pointer is cleared and the connections to this screen are cut
        // before close().
        sheet_.clear();
        sheet->disconnect(this);
        sheet->close();
    }
}

}  // namespace app
