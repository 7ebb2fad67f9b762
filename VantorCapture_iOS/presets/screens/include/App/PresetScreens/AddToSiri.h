#pragma once
// The add-to-assistant screen: a header and one row for each shortcut of an intent
// ("Open Preset" for the first stored preset when there is one, "Start Shooting"
// with the current settings, "Trigger Shutter"). Choosing a row opens the
// add-voice-shortcut sheet, a small dialog that takes the phrase (the intent's
// suggestion filled in); a phrase added there is donated (addVoiceShortcut) and the
// row shows it in double quotation marks in place of the plus icon. A failure or a
// cancel only closes the sheet. Nothing is kept: the screen made again shows every
// row without its phrase.
//
// Thread rules: the main thread; a donation's answer is brought back to it.

#include <App/Intents/ShortcutActivities.h>
#include <App/PresetStore/Preset.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace app {

struct SiriShortcutData {
    std::string title;
    IntentInteraction shortcut;
    std::optional<std::string> confirmTitle;  // the recorded phrase, quoted, once added
};

class AddToSiriCell final : public QWidget {
    Q_OBJECT
public:
    explicit AddToSiriCell(QWidget *parent = nullptr);
    // The row's title, and its phrase in place of the plus icon once added.
    void configure(const SiriShortcutData &data);
    // Plus icon shown, phrase hidden.
    void prepareForReuse();

    QLabel *shortcutName() const { return shortcutName_; }
    QLabel *shortcutSuccess() const { return shortcutSuccess_; }
    QLabel *plusIcon() const { return plusIcon_; }

private:
    QLabel *shortcutName_ = nullptr;
    QLabel *shortcutSuccess_ = nullptr;
    QLabel *plusIcon_ = nullptr;
};

// The sheet in which the user records a shortcut's phrase.
class AddVoiceShortcutDialog final : public QDialog {
    Q_OBJECT
public:
    AddVoiceShortcutDialog(const IntentInteraction &shortcut, QWidget *parent = nullptr);
    QLineEdit *phraseField() const { return phrase_; }
    QPushButton *addButton() const { return add_; }
    QPushButton *cancelButton() const { return cancel_; }

signals:
    void finished(const QString &phrase);
    void cancelled();

private:
    QLineEdit *phrase_ = nullptr;
    QPushButton *add_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

class AddToSiriTableViewController final : public QWidget {
    Q_OBJECT
public:
    // The presets' folder is the store's (empty: the app group's).
    explicit AddToSiriTableViewController(Preset currentSettingsPreset, std::filesystem::path presetsFolder = {},
                                          QWidget *parent = nullptr);
    ~AddToSiriTableViewController() override;

    const std::vector<SiriShortcutData> &shortcuts() const { return shortcuts_; }
    int currentlyAddingIndex() const { return currentlyAddingIndex_; }
    QListWidget *table() const { return table_; }
    // Section 0 is the header (one row), section 1 the shortcuts.
    int numberOfRows(int section) const;
    AddToSiriCell *cell(int row) const;
    // The open sheet (null when none is open).
    AddVoiceShortcutDialog *sheet() const { return sheet_; }

    void didSelectRow(int section, int row);
    void addVoiceShortcutDidFinish(const std::expected<VoiceShortcut, std::string> &result);
    void addVoiceShortcutDidCancel();

private:
    void loadShortcuts();
    void reloadData();
    void dismissSheet();

    Preset currentSettingsPreset_;
    std::filesystem::path presetsFolder_;
    std::vector<SiriShortcutData> shortcuts_;
    int currentlyAddingIndex_ = 0;
    QListWidget *table_ = nullptr;
    QPointer<AddVoiceShortcutDialog> sheet_;
};

}  // namespace app
