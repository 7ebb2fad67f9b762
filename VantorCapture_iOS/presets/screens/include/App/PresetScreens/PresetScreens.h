#pragma once
// The presets screens: the list of saved presets (apply, VIEW, CREATE NEW PRESET,
// EDIT / DONE with drag reorder and multi-delete, the tutorial row) and the editor
// in which a preset is named and saved, with their cells.
//
// The list holds the presenter's store (or a store of its own when no presenter
// exists) and the presenter as its PresetViewDelegate. Reordering is written only
// when edit mode ends (every preset rewritten with order = its row). A deletion
// unregisters the list from the store for its own duration, so the list updates its
// rows itself. The editor's SAVE writes through the store and touches
// "<app group container>/widgets-reload" (beside the presets folder) so the widgets
// read the presets again.
//
// A rename stores the preset under its new name before the old file goes: when the
// new name is taken or the file cannot be written, the stored preset stays as it
// was and the editor says "Unable to save Preset"; one outcome either way.
//
// Thread rules: the main thread.

#include <App/NewFeatures/NewFeatureOnboardingViewController.h>
#include <App/PresetScreens/PresetSummary.h>
#include <App/PresetStore/PresetModel.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QTableWidget;
class QVBoxLayout;

namespace app {

// Implemented by the camera presenter.
class PresetViewDelegate {
public:
    virtual ~PresetViewDelegate() = default;
    // Switches the camera to the preset's mode and settings.
    virtual void applyPreset(const Preset &preset) = 0;
    // The current capture settings as a preset (the editor names it).
    virtual Preset makePresetFromCurrentSettings() = 0;
};

// "<container>/widgets-reload" (the container is the app group's, the presets
// folder's parent): its modification time tells the widgets to read the presets
// again.
std::filesystem::path widgetsReloadMarker(const std::filesystem::path &container);
// Touches the marker (creating it when missing); false when it cannot be written.
bool reloadAllWidgetTimelines(const std::filesystem::path &container);

class PresetCellDelegate {
public:
    virtual ~PresetCellDelegate() = default;
    virtual void didPressEdit(int row) = 0;
};

// One saved preset: the mode's icon, the name and VIEW on a rounded card, which
// reaches 10 points further to each side in edit mode (VIEW hidden).
class PresetCell final : public QWidget {
    Q_OBJECT
public:
    explicit PresetCell(QWidget *parent = nullptr);
    void setModeIcon(CaptureModeType mode);
    void setEditing(bool editing);
    bool isEditing() const { return editing_; }
    void prepareForReuse();

    QLabel *presetLabel() const { return presetLabel_; }
    QLabel *modeIcon() const { return modeIcon_; }
    QPushButton *editButton() const { return editButton_; }
    QWidget *background() const { return background_; }
    std::optional<int> row;
    PresetCellDelegate *delegate = nullptr;

private:
    void didPressEditButton();
    QWidget *background_;
    QLabel *modeIcon_;
    QPushButton *editButton_;
    QLabel *presetLabel_;
    bool editing_ = false;
};

// The "PRESETS TUTORIAL" row.
class PresetTutorialCell final : public QPushButton {
    Q_OBJECT
public:
    explicit PresetTutorialCell(QWidget *parent = nullptr);
};

// The editor's name field; reports its text on every edit (an empty text, not
// nothing, once cleared).
class NewPresetNameCell final : public QWidget {
    Q_OBJECT
public:
    explicit NewPresetNameCell(QWidget *parent = nullptr);
    QLineEdit *textField() const { return textField_; }
    std::function<void(std::optional<std::string>)> presetNameDidChange;

private:
    QLineEdit *textField_;
};

// One summary row of the preset editor: the title in the app font's semibold 12,
// grey, kept whole however long the value; the value in the system font's 12, white.
class MetaDataCell final : public QWidget {
    Q_OBJECT
public:
    explicit MetaDataCell(QWidget *parent = nullptr);
    QLabel *metaTitle() const { return metaTitle_; }
    QLabel *metaValue() const { return metaValue_; }

private:
    QLabel *metaTitle_;
    QLabel *metaValue_;
};

class NewPresetViewController;

class PresetsViewController final : public QWidget, public PresetCellDelegate, public PresetObserver {
    Q_OBJECT
public:
    // Registers with the store when made (the store holds it weakly: make it with
    // create()).
    static std::shared_ptr<PresetsViewController> create(std::shared_ptr<PresetModel> presetModel,
                                                         PresetViewDelegate *delegate, QWidget *parent = nullptr);
    ~PresetsViewController() override;

    const std::vector<Preset> &presets() const { return presets_; }
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    // A tap on a preset's row: applies it (browsing) or selects it (editing).
    void didSelectRow(int row);
    // A drag in edit mode, from one row to another of the presets.
    void moveRow(int from, int to);
    void didPressEditButton();
    void didPressTrashButton();
    void didPressNewPresetButton();
    void didPressCloseButton();
    void didPressTutorial();

    void didPressEdit(int row) override;
    void presetsDidUpdate(const std::vector<Preset> &presets) override;

    QPushButton *editButton() const { return editButton_; }
    QPushButton *deleteButton() const { return deleteButton_; }
    QPushButton *closeButton() const { return closeButton_; }
    QPushButton *newPresetButton() const { return newPresetButton_; }
    PresetTutorialCell *tutorialCell() const { return tutorialCell_; }
    // Names the preset files the store skipped (hidden when none was).
    QLabel *skippedNotice() const { return skippedNotice_; }
    QListWidget *tableView() const { return tableView_; }
    PresetCell *cell(int row) const;
    // The editor it opened last, while it is open.
    NewPresetViewController *presentedEditor() const { return editor_; }
    NewFeatureOnboardingViewController *presentedTutorial() const { return tutorial_; }

signals:
    // The screen closed itself (after applying a preset or on the close button).
    void closed();

private:
    PresetsViewController(std::shared_ptr<PresetModel> presetModel, PresetViewDelegate *delegate, QWidget *parent);
    void reloadData();
    void updateTrashButton();
    void openEditor(const Preset &preset, bool existing);
    void donateOpenPresetInteraction(const Preset &preset);
    std::vector<int> selectedRows() const;

    std::shared_ptr<PresetModel> presetModel_;
    PresetViewDelegate *delegate_;
    std::vector<Preset> presets_;
    bool editing_ = false;
    bool reloading_ = false;
    QListWidget *tableView_;
    QPushButton *editButton_;
    QPushButton *deleteButton_;
    QPushButton *closeButton_;
    QPushButton *newPresetButton_;
    PresetTutorialCell *tutorialCell_;
    QLabel *skippedNotice_;
    QPointer<NewPresetViewController> editor_;
    QPointer<NewFeatureOnboardingViewController> tutorial_;
};

class NewPresetViewController final : public QWidget {
    Q_OBJECT
public:
    NewPresetViewController(Preset newPreset, std::shared_ptr<PresetModel> presetModel, bool exsistingPreset,
                            QWidget *parent = nullptr);

    const std::optional<std::string> &presetName() const { return presetName_; }
    const std::vector<PresetSection> &presetSettings() const { return presetSettings_; }
    // SAVE: true when the preset was stored (the screen closes).
    bool savePreset();
    void cancel();
    // The add-voice-shortcut button (an existing preset only); none for a new one.
    QPushButton *addToSiriButton() const { return addToSiriButton_; }
    QPushButton *saveButton() const { return saveButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    NewPresetNameCell *nameCell() const { return nameCell_; }
    QTableWidget *summaryTable() const { return summary_; }
    // The summary's row `row` (none past the end).
    MetaDataCell *summaryCell(int row) const;
    // The message of the last "Error Occured" alert shown; empty when none.
    const std::string &lastAlertMessage() const { return lastAlert_; }
    // Set by tests to answer the alert at once instead of showing it.
    static inline bool showsAlerts = true;

signals:
    void closed();
    // The add-voice-shortcut button was pressed with the intent's phrase.
    void addToSiriRequested(const QString &phrase);

private:
    void showAlert(const std::string &message);
    void close();

    Preset newPreset_;
    std::shared_ptr<PresetModel> presetModel_;
    bool exsistingPreset_;
    std::optional<std::string> presetName_;
    std::vector<PresetSection> presetSettings_;
    NewPresetNameCell *nameCell_;
    QTableWidget *summary_;
    QPushButton *saveButton_;
    QPushButton *cancelButton_;
    QPushButton *addToSiriButton_ = nullptr;
    std::string lastAlert_;
};

}  // namespace app
