/*
 * Builds the screens that list, reorder, delete, create and edit presets. The list screen holds
 * its own copy of the store's presets, draws a row for each, and hands a tapped one to a delegate
 * or opens the editor on a copy of it. As an observer of the store it swaps its copy and rebuilds
 * the rows when told of a change. A dragged order stays in memory until edit mode ends, while
 * deletions reach the store at once. The editor saves through the same store and then touches a
 * marker file one folder above the presets to signal a widget reload.
 */
#include <App/PresetScreens/PresetScreens.h>

#include <App/Intents/IntentDefinitions.h>
#include <App/Logging/OSLogging.h>
#include <App/OnboardingContent/OnboardingContent.h>
#include <App/Services/OutsideServices.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/FontSize.h>

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

namespace app {

namespace fs = std::filesystem;

namespace {

const QColor kScreenBackground(9, 9, 11);
const QColor kCardColor(34, 34, 34);

// Reads the theme at the time of the call. The style sheets below bake the result in as text, so a
// widget keeps the colour it was built with.
QColor accentColor() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

// Without an analytics service the event is dropped silently, so callers need no check of their
// own.
void logEvent(const std::string &name)
{
    if (const auto analytics = OutsideServices::analytics())
        analytics->logEvent(name, {});
}

// Turns a colour into the #rrggbb text that style sheets accept and drops any alpha. The card
// colour (34, 34, 34) becomes "#222222".
QString colorName(const QColor &color) { return color.name(QColor::HexRgb); }

}  // namespace

// --- Widget reload ---

fs::path widgetsReloadMarker(const fs::path &container) { return container / "widgets-reload"; }

// Signals a reload through the marker's modification time; nothing is written into the file.
// Returns false if the marker cannot be opened or its time cannot be set.
bool reloadAllWidgetTimelines(const fs::path &container)
{
    std::error_code ec;
    // An error here is not checked by itself: if the folder is really missing, opening the marker
    // below fails and returns false.
    fs::create_directories(container, ec);
    const fs::path marker = widgetsReloadMarker(container);
    {
        // Append mode creates a missing marker and leaves an existing one's content alone. The
        // inner scope closes the stream before the time is set.
        std::ofstream touch(marker, std::ios::app);
        if (!touch)
            return false;
    }
    // Opening a file and writing nothing need not change its time, so the time is set explicitly.
    // This call also overwrites whatever ec held before.
    fs::last_write_time(marker, fs::file_time_type::clock::now(), ec);
    return !ec;
}

// --- Cells ---

PresetCell::PresetCell(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 5, 20, 5);
    background_ = new QWidget(this);
    background_->setObjectName("presetCard");
    background_->setFixedHeight(60);
    background_->setAttribute(Qt::WA_StyledBackground);
    background_->setStyleSheet(QString("#presetCard { background: %1; border-radius: 5px; }").arg(colorName(kCardColor)));
    outer->addWidget(background_);

    // This local layout hides the member of the same name, the optional row index that
    // didPressEditButton reads.
    auto *row = new QHBoxLayout(background_);
    row->setContentsMargins(15, 0, 15, 0);
    row->setSpacing(15);
    modeIcon_ = new QLabel(background_);
    modeIcon_->setFixedSize(25, 25);
    row->addWidget(modeIcon_);
    presetLabel_ = new QLabel(background_);
    presetLabel_->setStyleSheet("color: white;");
    presetLabel_->setFont(platform::ui::layoutFont(QFont(font().family()), 15));
    presetLabel_->setFixedHeight(50);
    row->addWidget(presetLabel_, 1);
    editButton_ = new QPushButton("VIEW", background_);
    editButton_->setFixedSize(40, 40);
    editButton_->setFlat(true);
    editButton_->setFont(platform::ui::layoutFont(QFont(font().family()), 12));
    editButton_->setStyleSheet(QString("color: %1;").arg(colorName(accentColor())));
    connect(editButton_, &QPushButton::clicked, this, &PresetCell::didPressEditButton);
    row->addWidget(editButton_);
    // Brings the margins, the flag and the VIEW button into one agreed state before the list sets
    // the real mode.
    setEditing(false);
}

// The name is preset to the camera icon, so a value outside the four cases still gets a picture.
void PresetCell::setModeIcon(CaptureModeType mode)
{
    const char *name = "ico_camera";
    switch (mode) {
    case CaptureModeType::photo: name = "ico_camera"; break;
    case CaptureModeType::video: name = "ico_video"; break;
    case CaptureModeType::slowShutter: name = "ico_slow_shutter"; break;
    case CaptureModeType::timelapse: name = "ico_timelapse"; break;
    }
    modeIcon_->setPixmap(assetImage(name, QSize(25, 25), accentColor(), devicePixelRatioF()));
}

void PresetCell::setEditing(bool editing)
{
    editing_ = editing;
    // The card reaches 10 points further to each side while editing; VIEW hides.
    static_cast<QVBoxLayout *>(layout())->setContentsMargins(editing ? 10 : 20, 5, editing ? 10 : 20, 5);
    editButton_->setVisible(!editing);
}

// Clearing the row index also disarms the VIEW button, because didPressEditButton does nothing
// without one.
void PresetCell::prepareForReuse()
{
    row.reset();
    presetLabel_->clear();
    modeIcon_->clear();
}

// Reports the index stored when the row was built. It stays right because the list rebuilds its
// cells after a move or a deletion instead of renumbering them.
void PresetCell::didPressEditButton()
{
    if (row && delegate)
        delegate->didPressEdit(*row);
}

PresetTutorialCell::PresetTutorialCell(QWidget *parent) : QPushButton("PRESETS TUTORIAL", parent)
{
    setFlat(true);
    setFont(platform::ui::layoutFont(QFont(font().family()), 12));
    setFixedHeight(25 + 30);
    setStyleSheet(QString("color: %1; background: transparent; border: none;").arg(colorName(accentColor())));
}

NewPresetNameCell::NewPresetNameCell(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setObjectName("presetNameCell");
    setStyleSheet(QString("#presetNameCell { background: %1; }").arg(colorName(kCardColor)));
    auto *layout = new QVBoxLayout(this);
    textField_ = new QLineEdit(this);
    textField_->setPlaceholderText("My New Preset");
    textField_->setFont(appFont(20, FontWeight::semibold));
    textField_->setStyleSheet(QString("color: white; background: transparent; border: none; "
                                      "selection-background-color: %1;")
                                  .arg(colorName(accentColor())));
    QPalette palette = textField_->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(153, 153, 153));
    textField_->setPalette(palette);
    layout->addWidget(textField_);
    // Passes on the whole text, so a cleared field reports an empty string, not an absent name.
    // The same text may be reported more than once, for instance when Return also finishes the
    // edit, so the callback must tolerate repeats.
    const auto report = [this] {
        if (presetNameDidChange)
            presetNameDidChange(textField_->text().toStdString());
    };
    // This signal fires for typing but not for setText, so code that prefills the field must set
    // its own stored name as well.
    connect(textField_, &QLineEdit::textEdited, this, report);
    connect(textField_, &QLineEdit::editingFinished, this, report);
    connect(textField_, &QLineEdit::returnPressed, this, report);
}

// --- The list ---

std::shared_ptr<PresetsViewController> PresetsViewController::create(std::shared_ptr<PresetModel> presetModel,
                                                                     PresetViewDelegate *delegate, QWidget *parent)
{
    // A screen with a parent may be deleted with it first: the last owner then
    // deletes nothing.
    auto *raw = new PresetsViewController(presetModel, delegate, parent);
    std::shared_ptr<PresetsViewController> screen(raw, [guard = QPointer<PresetsViewController>(raw)](auto *) {
        delete guard.data();
    });
    // Registered from the moment the view exists; the store holds it weakly.
    presetModel->addObserver(screen);
    // The constructor leaves the table empty, so the first fill happens here, once the screen is
    // registered and owned by a shared pointer. Registration needs that pointer, which is why it
    // cannot be done in the constructor.
    screen->presets_ = presetModel->currentPresets();
    screen->reloadData();
    logEvent("preset_viewed");
    return screen;
}

PresetsViewController::PresetsViewController(std::shared_ptr<PresetModel> presetModel, PresetViewDelegate *delegate,
                                             QWidget *parent)
    : QWidget(parent), presetModel_(std::move(presetModel)), delegate_(delegate)
{
    setWindowTitle("Presets");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kScreenBackground);
    palette.setColor(QPalette::Base, kScreenBackground);
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    closeButton_ = new QPushButton(this);
    closeButton_->setFlat(true);
    // A drawn mark where the artwork is missing: the button must be seen to be found.
    if (const QPixmap exit = assetImage("ico_gallery_exit", QSize(24, 24)); exit.isNull()) {
        closeButton_->setText(QStringLiteral("\u2715"));
        closeButton_->setStyleSheet("color: white;");
    } else {
        closeButton_->setIcon(QIcon(exit));
    }
    closeButton_->setToolTip("Close");
    auto *title = new QLabel("Presets", this);
    title->setStyleSheet("color: white;");
    title->setFont(platform::ui::layoutFont(QFont(font().family()), 17));
    editButton_ = new TextualNavigationBarButton("EDIT", this);
    editButton_->setStyleSheet(QString("color: %1;").arg(colorName(accentColor())));
    deleteButton_ = new QPushButton(this);
    deleteButton_->setFlat(true);
    deleteButton_->setIcon(QIcon(assetImage("ico_gallery_trash", QSize(24, 24))));
    deleteButton_->setToolTip("Delete");
    // Starts disabled and hidden: setEditing shows it, and a selection enables it.
    deleteButton_->setEnabled(false);
    deleteButton_->hide();
    bar->addWidget(closeButton_);
    bar->addStretch();
    bar->addWidget(title);
    bar->addStretch();
    bar->addWidget(editButton_);
    bar->addWidget(deleteButton_);
    layout->addLayout(bar);
    skippedNotice_ = new QLabel(this);
    skippedNotice_->setObjectName("SkippedPresetsNotice");
    skippedNotice_->setWordWrap(true);
    skippedNotice_->setContentsMargins(16, 4, 16, 4);
    skippedNotice_->setStyleSheet("color: #ff9f0a;");
    skippedNotice_->setFont(platform::ui::layoutFont(QFont(font().family()), 12));
    skippedNotice_->hide();
    layout->addWidget(skippedNotice_);

    tableView_ = new QListWidget(this);
    tableView_->setFrameShape(QFrame::NoFrame);
    // Outside edit mode a click applies a preset instead of selecting it, so selection and
    // dragging stay off until setEditing turns them on.
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setDragDropMode(QAbstractItemView::NoDragDrop);
    tableView_->setDefaultDropAction(Qt::MoveAction);
    tableView_->setStyleSheet(QString("QListWidget { background: %1; } QListWidget::item:selected { background: %2; }")
                                  .arg(colorName(kScreenBackground), colorName(accentColor().darker(250))));
    layout->addWidget(tableView_, 1);
    tutorialCell_ = new PresetTutorialCell(this);
    layout->addWidget(tutorialCell_);

    // The footer: CREATE NEW PRESET on a clear-to-black gradient.
    auto *footer = new QWidget(this);
    footer->setObjectName("newPresetView");
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet("#newPresetView { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                          "stop:0 rgba(0,0,0,0), stop:1 black); }");
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(30, 10, 30, 54);
    newPresetButton_ = new QPushButton("CREATE NEW PRESET", footer);
    newPresetButton_->setFixedHeight(60);
    newPresetButton_->setFont(appFont(15, FontWeight::semibold));
    newPresetButton_->setStyleSheet(
        QString("QPushButton { background: %1; color: black; border-radius: 5px; }").arg(colorName(accentColor())));
    footerLayout->addWidget(newPresetButton_);
    layout->addWidget(footer);

    connect(closeButton_, &QPushButton::clicked, this, &PresetsViewController::didPressCloseButton);
    connect(editButton_, &QPushButton::clicked, this, &PresetsViewController::didPressEditButton);
    connect(deleteButton_, &QPushButton::clicked, this, &PresetsViewController::didPressTrashButton);
    connect(newPresetButton_, &QPushButton::clicked, this, &PresetsViewController::didPressNewPresetButton);
    connect(tutorialCell_, &QPushButton::clicked, this, &PresetsViewController::didPressTutorial);
    // In edit mode the list's own multi-selection already toggles the clicked row. Calling
    // didSelectRow as well would toggle it straight back.
    connect(tableView_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (!editing_)
            didSelectRow(tableView_->row(item));
    });
    connect(tableView_, &QListWidget::itemSelectionChanged, this, [this] {
        if (editing_)
            updateTrashButton();
    });
    // A drag in edit mode: the list moved its item (the cells it showed are lost
    // with the move); the presets follow and the rows are built again.
    connect(tableView_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int destination) {
                if (reloading_)
                    return;
                // Qt gives the destination as a position counted before the item is taken out.
                // Dragging row 0 to between rows 2 and 3 reports 3, which becomes 2 once row 0 has
                // gone. Dragging row 3 up to row 1 reports 1 and needs no change.
                const int to = destination > start ? destination - 1 : destination;
                // Deferred to the event loop because moveRow clears the list, which must not
                // happen while the model is still finishing its move. With this screen as context,
                // the call is dropped if the screen is destroyed first.
                QTimer::singleShot(0, this, [this, start, to] { moveRow(start, to); });
            });
}

PresetsViewController::~PresetsViewController()
{
    // The tutorial lies in the window, outside this screen: it goes with the list.
    if (tutorial_)
        tutorial_->deleteLater();
}

// Gives null for a row out of range and also for a row whose widget is gone, as after a drag, so
// callers must check the result.
PresetCell *PresetsViewController::cell(int row) const
{
    if (row < 0 || row >= tableView_->count())
        return nullptr;
    return qobject_cast<PresetCell *>(tableView_->itemWidget(tableView_->item(row)));
}

// Rebuilds the rows from presets_, which is the truth the table follows. Selection is lost with
// the old items, so callers must read it beforehand.
void PresetsViewController::reloadData()
{
    // While this is set, the rowsMoved handler ignores model changes, so a rebuild cannot be taken
    // for a drag.
    reloading_ = true;
    tableView_->clear();
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        auto *item = new QListWidgetItem(tableView_);
        // 70 is the card's fixed height of 60 plus the cell's margins of 5 above and 5 below.
        // Change them together.
        item->setSizeHint(QSize(0, 70));
        item->setData(Qt::UserRole, QString::fromStdString(presets_[i].name));
        // Items are not drop targets themselves, so a dragged row lands between others and not on
        // top of one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        auto *cell = new PresetCell;
        cell->presetLabel()->setText(QString::fromStdString(presets_[i].name));
        cell->setModeIcon(presets_[i].captureModeType);
        // The index must match the position in presets_, since VIEW uses it to look the preset up.
        cell->row = int(i);
        cell->delegate = this;
        cell->setEditing(editing_);
        // The list takes ownership of the cell and deletes it when the item goes, so cells must
        // not be kept across a reload.
        tableView_->setItemWidget(item, cell);
    }
    reloading_ = false;
    QStringList skipped;
    for (const auto &file : presetModel_->skippedFiles())
        skipped << QString("%1 was not loaded: %2").arg(QString::fromStdString(file.fileName),
                                                        QString::fromStdString(file.reason));
    skippedNotice_->setText(skipped.join("\n"));
    skippedNotice_->setVisible(!skipped.isEmpty());
    // With no presets there is nothing to edit. didPressTrashButton also leaves edit mode when the
    // list runs empty, so the user is not stuck behind a disabled DONE.
    editButton_->setEnabled(!presets_.empty());
    if (editing_)
        updateTrashButton();
}

// Row numbers come in the order the list reports its selection, which need not be ascending, so a
// caller that depends on order must sort them.
std::vector<int> PresetsViewController::selectedRows() const
{
    std::vector<int> rows;
    for (const auto *item : tableView_->selectedItems())
        rows.push_back(tableView_->row(item));
    return rows;
}

void PresetsViewController::updateTrashButton() { deleteButton_->setEnabled(!selectedRows().empty()); }

// Switches between applying presets and rearranging them. Leaving edit mode is the point where a
// dragged order is handed to the store; until then it lives in presets_ alone.
void PresetsViewController::setEditing(bool editing)
{
    // Set before the selection is cleared, because clearing can fire the selection handler, which
    // looks at this flag.
    editing_ = editing;
    tableView_->clearSelection();
    tableView_->setSelectionMode(editing ? QAbstractItemView::MultiSelection : QAbstractItemView::NoSelection);
    tableView_->setDragDropMode(editing ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    tutorialCell_->setEnabled(!editing);
    for (int row = 0; row < tableView_->count(); ++row)
        if (auto *c = cell(row))
            c->setEditing(editing);
    editButton_->setText(editing ? "DONE" : "EDIT");
    deleteButton_->setVisible(editing);
    // The selection has just been cleared, so there is nothing to delete in either mode.
    deleteButton_->setEnabled(false);
    if (!editing)
        // Every preset is rewritten with its row as its order, moved or not.
        presetModel_->replacePresets(presets_);
}

void PresetsViewController::didPressEditButton() { setEditing(!editing_); }

void PresetsViewController::didSelectRow(int row)
{
    if (row < 0 || std::size_t(row) >= presets_.size())
        return;
    if (editing_) {
        if (auto *item = tableView_->item(row))
            item->setSelected(!item->isSelected());
        updateTrashButton();
        return;
    }
    // A copy, not a reference: closing emits a signal, and presets_ may be replaced before the
    // preset is applied and donated.
    const Preset preset = presets_[std::size_t(row)];
    didPressCloseButton();
    if (delegate_)
        delegate_->applyPreset(preset);
    donateOpenPresetInteraction(preset);
    logEvent("preset_applied");
}

void PresetsViewController::donateOpenPresetInteraction(const Preset &preset)
{
    const auto donor = OutsideServices::interactionDonor();
    if (!donor)
        return;
    // The callback captures nothing from this screen, so it may arrive after the screen has gone.
    // An empty error means success.
    donor->donate(interaction(makeOpenPresetIntent(preset)), [](std::optional<std::string> error) {
        if (error)
            OSLogging::general().error("Open app interaction failed: {}", *error);
        else
            OSLogging::general().info("Open app interaction successful");
    });
}

// Moves one preset in memory and rebuilds the rows. Both indices refer to a list of unchanged
// length, with the target counted after the removal.
void PresetsViewController::moveRow(int from, int to)
{
    const int count = int(presets_.size());
    // Even a refused or empty move needs a rebuild, because the table has already shifted its item
    // and lost the cell.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) {
        reloadData();
        return;
    }
    Preset moved = std::move(presets_[std::size_t(from)]);
    presets_.erase(presets_.begin() + from);
    // With A B C D, from 0 and to 2, the erase leaves B C D and the insert gives B C A D.
    presets_.insert(presets_.begin() + to, std::move(moved));
    reloadData();
}

void PresetsViewController::didPressTrashButton()
{
    auto rows = selectedRows();
    if (rows.empty())
        return;
    // Highest row first, so an erase never shifts a row still to come. With rows 1 and 3 selected,
    // removing 3 leaves 1 where it was; the other way round, old row 3 would have become 2.
    std::sort(rows.rbegin(), rows.rend());
    // The store's notification of each deletion does not reach this screen: it
    // updates its own list and rows.
    std::shared_ptr<PresetObserver> registered;
    // Finds the shared pointer the store can be given again, since addObserver takes one and this
    // method has just a raw pointer to itself. Holding it also keeps the screen alive through the
    // loop.
    for (const auto &observer : presetModel_->observers())
        if (observer.get() == static_cast<PresetObserver *>(this))
            registered = observer;
    for (const int row : rows) {
        if (std::size_t(row) >= presets_.size())
            continue;
        presetModel_->removeObserver(this);
        // A row leaves the screen only if the store really removed it, so a failed deletion stays
        // visible.
        if (presetModel_->remove(presets_[std::size_t(row)]))
            presets_.erase(presets_.begin() + row);
        if (registered)
            presetModel_->addObserver(registered);
    }
    // Must come before setEditing, which walks the table's rows and expects them to match
    // presets_.
    reloadData();
    if (presets_.empty())
        setEditing(false);
}

// The delegate supplies the starting values from the current settings, so without one the button
// does nothing.
void PresetsViewController::didPressNewPresetButton()
{
    if (!delegate_)
        return;
    openEditor(delegate_->makePresetFromCurrentSettings(), false);
}

void PresetsViewController::didPressEdit(int row)
{
    if (row >= 0 && std::size_t(row) < presets_.size())
        openEditor(presets_[std::size_t(row)], true);
}

// The editor takes the preset by value, so a later change to presets_ does not reach an open
// editor.
void PresetsViewController::openEditor(const Preset &preset, bool existing)
{
    auto *editor = new NewPresetViewController(preset, presetModel_, existing, this);
    // The editor has a parent, so without this flag it would be drawn inside the list instead of
    // as a window of its own.
    editor->setWindowFlag(Qt::Dialog);
    editor->setWindowModality(Qt::WindowModal);
    // The editor destroys itself on closing. Being a child of this screen, it also goes when the
    // list is destroyed.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = editor;
    editor->show();
}

void PresetsViewController::didPressTutorial()
{
    if (editing_)
        return;
    auto pages = OnboardingContent::load("NewFeature_Presets");
    // If the pages are missing or empty the button does nothing, and no blank page covers the
    // window.
    if (!pages || pages->empty())
        return;
    // Over the whole of the window the list is in (the app's, not the monitor), closed
    // by the pages themselves when they end.
    QWidget *host = window();
    auto *page = new NewFeatureOnboardingViewController(std::move(*pages), std::nullopt, host);
    // The page is a child of the window, so the geometry is in the window's own coordinates and
    // starts at its top left.
    page->setGeometry(host->rect());
    tutorial_ = page;
    page->raise();
    page->show();
    page->setFocus();
}

// Hides the screen without destroying it; whoever owns it learns of the close from the signal.
void PresetsViewController::didPressCloseButton()
{
    hide();
    emit closed();
}

// The store's list wins outright: an order dragged but not yet handed over by leaving edit mode is
// replaced too.
void PresetsViewController::presetsDidUpdate(const std::vector<Preset> &presets)
{
    presets_ = presets;
    reloadData();
}

// --- The editor ---

MetaDataCell::MetaDataCell(QWidget *parent) : QWidget(parent)
{
    setObjectName("MetaDataCell");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    metaTitle_ = new QLabel(this);
    metaTitle_->setObjectName("metaTitle");
    metaTitle_->setFont(appFont(platform::ui::fontPointSize(12), FontWeight::semibold));
    metaTitle_->setStyleSheet(QStringLiteral("color: rgb(119, 119, 119);"));
    // The title is never squeezed: the value gives way.
    metaTitle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    metaValue_ = new QLabel(this);
    metaValue_->setObjectName("metaValue");
    QFont value = font();
    platform::ui::setLayoutPointSize(value, 12);
    value.setWeight(QFont::Normal);
    metaValue_->setFont(value);
    metaValue_->setStyleSheet(QStringLiteral("color: white;"));
    // The text's natural width is ignored, so a long value is cut off instead of widening the
    // table's column.
    metaValue_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    metaValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(metaTitle_);
    row->addSpacing(8);
    row->addWidget(metaValue_, 1);
}

MetaDataCell *NewPresetViewController::summaryCell(int row) const
{
    return row >= 0 && row < summary_->rowCount() ? qobject_cast<MetaDataCell *>(summary_->cellWidget(row, 0)) : nullptr;
}

// The parameters are moved into members, so the body must read newPreset_ and presetModel_ and not
// the emptied parameters.
NewPresetViewController::NewPresetViewController(Preset newPreset, std::shared_ptr<PresetModel> presetModel,
                                                 bool exsistingPreset, QWidget *parent)
    : QWidget(parent), newPreset_(std::move(newPreset)), presetModel_(std::move(presetModel)),
      exsistingPreset_(exsistingPreset)
{
    setWindowTitle(exsistingPreset_ ? "Preset" : "New Preset");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kScreenBackground);
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    cancelButton_ = new TextualNavigationBarButton("CANCEL", this);
    saveButton_ = new TextualNavigationBarButton("SAVE", this);
    for (auto *button : {cancelButton_, saveButton_}) {
        button->setStyleSheet(QString("color: %1;").arg(colorName(accentColor())));
    }
    auto *title = new QLabel(windowTitle(), this);
    title->setStyleSheet("color: white;");
    bar->addWidget(cancelButton_);
    bar->addStretch();
    bar->addWidget(title);
    bar->addStretch();
    bar->addWidget(saveButton_);
    layout->addLayout(bar);

    nameCell_ = new NewPresetNameCell(this);
    nameCell_->presetNameDidChange = [this](std::optional<std::string> name) { presetName_ = std::move(name); };
    layout->addWidget(nameCell_);

    // The summary is taken once from the preset as it was opened; typing a new name does not alter
    // it.
    presetSettings_ = presetSections(newPreset_);
    if (exsistingPreset_) {
        // Prefilling the field does not trigger the name callback, so the name is stored here too.
        // Without it, saving an unrenamed preset would be refused as nameless.
        presetName_ = newPreset_.name;
        nameCell_->textField()->setText(QString::fromStdString(newPreset_.name));
    }
    // The table is created with its final row count. Both loops walk the same sections, so the
    // running row index below stays within it.
    int rows = 0;
    for (const auto &section : presetSettings_)
        rows += int(section.settings.size());
    summary_ = new QTableWidget(rows, 1, this);
    summary_->horizontalHeader()->hide();
    summary_->verticalHeader()->hide();
    summary_->horizontalHeader()->setStretchLastSection(true);
    summary_->setShowGrid(false);
    summary_->setSelectionMode(QAbstractItemView::NoSelection);
    summary_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    summary_->setStyleSheet(QString("QTableWidget { background: %1; color: white; }").arg(colorName(kScreenBackground)));
    int row = 0;
    for (const auto &section : presetSettings_)
        for (const auto &[name, value] : section.settings) {
            auto *cell = new MetaDataCell(summary_);
            cell->metaTitle()->setText(QString::fromStdString(name));
            cell->metaValue()->setText(QString::fromStdString(value));
            summary_->setCellWidget(row, 0, cell);
            // 36 is the least height: a cell asking for 30 gets 36, one asking for 44 keeps 44.
            summary_->setRowHeight(row, std::max(cell->sizeHint().height(), 36));
            ++row;
        }
    layout->addWidget(summary_, 1);

    if (exsistingPreset_) {
        addToSiriButton_ = new QPushButton("Add to Siri", this);
        addToSiriButton_->setStyleSheet("color: white; border: 1px solid white; border-radius: 8px; padding: 8px;");
        auto *centred = new QHBoxLayout;
        centred->addStretch();
        centred->addWidget(addToSiriButton_);
        centred->addStretch();
        layout->addLayout(centred);
        connect(addToSiriButton_, &QPushButton::clicked, this, [this] {
            // The stored name, not one typed but not saved.
            const auto intent = makeOpenPresetIntent(newPreset_);
            logEvent("siri_shortcut_add_to_siri_pressed");
            emit addToSiriRequested(QString::fromStdString(intent.suggestedInvocationPhrase));
        });
    }

    connect(saveButton_, &QPushButton::clicked, this, [this] { savePreset(); });
    connect(cancelButton_, &QPushButton::clicked, this, &NewPresetViewController::cancel);
    logEvent("preset_detail_viewed");
}

// The message is recorded before the switch is tested, so it can be read even when no box is
// shown. The box opens without blocking, so savePreset returns while it is still on screen.
void NewPresetViewController::showAlert(const std::string &message)
{
    lastAlert_ = message;
    if (!showsAlerts)
        return;
    auto *alert = new QMessageBox(QMessageBox::NoIcon, "Error Occured", QString::fromStdString(message),
                                  QMessageBox::Ok, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

// Hides the base class's method of the same name to add the signal. With delete-on-close set, Qt
// destroys the widget later from the event loop, so emitting here and the code after close() in
// savePreset still run on a live object.
void NewPresetViewController::close()
{
    QWidget::close();
    emit closed();
}

void NewPresetViewController::cancel() { close(); }

// Returns true once the store has accepted the preset, and the editor is then closed. On failure
// it stays open with the typed name for another try. The widget marker is touched after either
// result from the store, and its own result does not affect the return value.
bool NewPresetViewController::savePreset()
{
    // The name is absent if the field was never touched and empty if it was cleared; both are
    // refused before the store is asked.
    if (!presetName_ || presetName_->empty()) {
        showAlert("Unable to save Preset with no name");
        return false;
    }
    // For presets kept in group/presets this gives group, so the marker becomes
    // group/widgets-reload.
    const fs::path container = presetModel_->folder().parent_path();
    if (exsistingPreset_) {
        // The edited preset is written under its new name before the stored one goes,
        // so a refused name or a failed write leaves the stored preset as it was
        // (removing first and adding after would lose it when the add is refused).
        Preset edited = newPreset_;
        // Only the copy is renamed. newPreset_ keeps the stored name, so a second SAVE after a
        // failure still points at the stored preset.
        edited.name = *presetName_;
        const bool stored = presetModel_->update(newPreset_, edited);
        if (stored) {
            logEvent("preset_updated");
            close();
            reloadAllWidgetTimelines(container);
            return true;
        }
        showAlert("Unable to save Preset");
        reloadAllWidgetTimelines(container);
        return false;
    }
    newPreset_.name = *presetName_;
    if (presetModel_->add(newPreset_, false)) {
        logEvent("preset_created");
        close();
        reloadAllWidgetTimelines(container);
        return true;
    }
    showAlert("Unable to save Preset");
    reloadAllWidgetTimelines(container);
    return false;
}

}  // namespace app
