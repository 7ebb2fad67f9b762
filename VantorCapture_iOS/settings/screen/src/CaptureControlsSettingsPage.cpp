/*
 * Shows a settings page for one capture mode at a time, with a list of active controls that can be
 * removed and a list of available ones that can be added. The model holds both lists, the mode and
 * the limits; the widgets are only a picture of it. A button click goes to setCaptureMode,
 * removeActive or addAvailable, which change the model and then call rebuild to make the rows
 * anew. Edits are saved before the listSaved callback runs, and a refused edit changes nothing but
 * the alert text.
 */
#include <App/SettingsScreen/CaptureControlsSettingsPage.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {

const char *modeTitle(CaptureModeType mode)
{
    // There is no default label, so a compiler that checks enum switches can warn when a mode is
    // added without a title.
    switch (mode) {
    case CaptureModeType::photo: return "Photo";
    case CaptureModeType::video: return "Video";
    case CaptureModeType::slowShutter: return "Slow Shutter";
    case CaptureModeType::timelapse: return "Timelapse";
    }
    return "";
}

QLabel *header(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("color: #8e8e93; font-size: 13px; padding: 16px 16px 6px 16px;"));
    return label;
}

// One row of a list: the control's title and its add or remove button.
QPushButton *addRow(QVBoxLayout *rows, QWidget *parent, CaptureControlType type, bool active)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("captureControlRow"));
    // A plain QWidget needs this attribute for its style sheet background to be painted reliably.
    // The selector below uses the object name so that the background does not spread to the label
    // and button inside the row.
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#captureControlRow { background: #222222; }"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    auto *label = new QLabel(QString::fromLatin1(title(type)), row);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    layout->addWidget(label, 1);
    auto *button = new QPushButton(active ? QStringLiteral("\u2212") : QStringLiteral("+"), row);
    button->setObjectName(QString::fromLatin1(identifier(type)));
    button->setFixedSize(32, 32);
    button->setStyleSheet(active ? QStringLiteral("QPushButton { color: white; background: #ff3b30; border-radius: 16px; "
                                                  "font-size: 20px; }")
                                 : QStringLiteral("QPushButton { color: white; background: #34c759; border-radius: 16px; "
                                                  "font-size: 20px; }"));
    layout->addWidget(button);
    rows->addWidget(row);
    // Rows are also made after the page is on screen, and a child created under a visible parent
    // starts out hidden.
    row->show();
    return button;
}

void clear(QVBoxLayout *layout)
{
    // takeAt hands over the layout item but not its widget, so both are disposed of here. The
    // widget goes through deleteLater because the click being handled may come from a button
    // inside that very row, and it is hidden first so that it does not linger next to the new
    // rows.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

CaptureControlsSettingsPage::CaptureControlsSettingsPage(std::shared_ptr<AppSettingsProvider> settings,
                                                         CaptureModeType mode, int maxControlCount, QWidget *parent)
    : QWidget(parent), model_(std::move(settings), mode, maxControlCount)
{
    setObjectName(QStringLiteral("captureControlsPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(0);

    auto *modes = new QHBoxLayout;
    modes->setContentsMargins(16, 0, 16, 0);
    for (const auto m : CaptureControlSettingsViewModel::modesOffered()) {
        auto *button = new QPushButton(QString::fromLatin1(modeTitle(m)), content);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("mode_%1").arg(int(m)));
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #2c2c2e; border: none; "
                                             "padding: 6px; } QPushButton:checked { background: #636366; }"));
        connect(button, &QPushButton::clicked, this, [this, m] { setCaptureMode(m); });
        modes->addWidget(button);
        // Buttons are stored in the order of modesOffered, which is what lets modeButton turn a
        // position in that list into a position here.
        modeButtons_.push_back(button);
    }
    layout->addLayout(modes);

    listTitle_ = header(content);
    listTitle_->setObjectName(QStringLiteral("activeTitle"));
    layout->addWidget(listTitle_);
    activeRows_ = new QVBoxLayout;
    activeRows_->setSpacing(1);
    layout->addLayout(activeRows_);
    availableTitle_ = header(content);
    availableTitle_->setObjectName(QStringLiteral("availableTitle"));
    layout->addWidget(availableTitle_);
    availableRows_ = new QVBoxLayout;
    availableRows_->setSpacing(1);
    layout->addLayout(availableRows_);
    alert_ = new QLabel(content);
    alert_->setObjectName(QStringLiteral("addRemoveAlert"));
    alert_->setWordWrap(true);
    alert_->setAlignment(Qt::AlignCenter);
    alert_->setStyleSheet(QStringLiteral("color: #ff9f0a; font-size: 14px; padding: 12px 16px;"));
    alert_->hide();
    layout->addWidget(alert_);
    layout->addStretch(1);
    // The scroll area takes ownership of content, which was created without a parent. The first
    // rebuild comes last because it uses the mode buttons, both titles and both row layouts.
    scroll->setWidget(content);
    rebuild();
}

// Returns null for a mode that is not offered.
QPushButton *CaptureControlsSettingsPage::modeButton(CaptureModeType mode) const
{
    const auto modes = CaptureControlSettingsViewModel::modesOffered();
    const auto it = std::find(modes.begin(), modes.end(), mode);
    return it == modes.end() ? nullptr : modeButtons_[std::size_t(it - modes.begin())];
}

void CaptureControlsSettingsPage::setCaptureMode(CaptureModeType mode)
{
    // The model switches first because rebuild reads the titles and both lists from it. An alert
    // about the previous mode's limits no longer applies.
    model_.setCaptureMode(mode);
    alert_->hide();
    rebuild();
}

// Returns true only if the list changed. At the limit the alert is shown instead: with a minimum
// of 1 and one active item, 1 <= 1 refuses the removal.
bool CaptureControlsSettingsPage::removeActive(int index)
{
    auto &active = model_.activeItems();
    if (index < 0 || index >= int(active.size()))
        return false;
    if (int(active.size()) <= model_.minActiveItems()) {
        showAlert(model_.minimumReachedText());
        return false;
    }
    active.erase(active.begin() + index);
    // Back among the offered ones, in the mode's order.
    auto &available = model_.availableItems();
    // The available list is derived again from what the mode supports instead of getting the
    // removed item appended. With a, b, c, d supported and a, c still active, it becomes b, d.
    available.clear();
    for (const auto offered : supportedCaptureControlTypes(model_.captureMode()))
        if (std::find(active.begin(), active.end(), offered) == active.end())
            available.push_back(offered);
    model_.save();
    if (listSaved)
        listSaved(model_.captureMode());
    alert_->hide();
    rebuild();
    return true;
}

bool CaptureControlsSettingsPage::addAvailable(int index)
{
    auto &available = model_.availableItems();
    if (index < 0 || index >= int(available.size()))
        return false;
    // With a maximum of 4, a fifth control is refused because 4 >= 4.
    if (int(model_.activeItems().size()) >= model_.maxControlCount()) {
        showAlert(model_.maximumReachedText());
        return false;
    }
    // The new control goes to the end of the active list. It must be copied before the erase
    // below, which moves later items into its position.
    model_.activeItems().push_back(available[std::size_t(index)]);
    available.erase(available.begin() + index);
    model_.save();
    if (listSaved)
        listSaved(model_.captureMode());
    alert_->hide();
    rebuild();
    return true;
}

void CaptureControlsSettingsPage::showAlert(const std::string &text)
{
    alert_->setText(QString::fromStdString(text));
    alert_->show();
}

void CaptureControlsSettingsPage::rebuild()
{
    // A click toggles a checkable button by itself, so clicking the current mode would leave it
    // unchecked. Setting every button from the model keeps just the current mode checked, and
    // setChecked does not emit clicked, so this does not loop.
    for (const auto m : CaptureControlSettingsViewModel::modesOffered())
        modeButton(m)->setChecked(m == model_.captureMode());
    listTitle_->setText(QString::fromStdString(model_.title()));
    availableTitle_->setText(QString::fromStdString(model_.availableItemsTitle()));
    clear(activeRows_);
    clear(availableRows_);
    // These pointers refer to rows that are now waiting for deletion, so they are dropped together
    // with them.
    removeButtons_.clear();
    addButtons_.clear();
    QWidget *content = listTitle_->parentWidget();
    for (std::size_t i = 0; i < model_.activeItems().size(); ++i) {
        auto *button = addRow(activeRows_, content, model_.activeItems()[i], true);
        // The captured index stays right only because each change to the lists ends in a rebuild,
        // which replaces the rows and their indexes.
        connect(button, &QPushButton::clicked, this, [this, i] { removeActive(int(i)); });
        removeButtons_.push_back(button);
    }
    for (std::size_t i = 0; i < model_.availableItems().size(); ++i) {
        auto *button = addRow(availableRows_, content, model_.availableItems()[i], false);
        connect(button, &QPushButton::clicked, this, [this, i] { addAvailable(int(i)); });
        addButtons_.push_back(button);
    }
    availableTitle_->setVisible(!model_.availableItems().empty());
}

}  // namespace app
