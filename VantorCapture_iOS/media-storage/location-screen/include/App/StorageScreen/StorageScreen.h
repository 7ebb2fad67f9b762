#pragma once
// The storage-location screen ("Media Location"): one location for all modes or one
// per mode, the photo library or a folder picked with the folder dialog, the panel of
// connected external drives, and the auto-connect switch. Every choice goes through
// the screen model (CustomStorageSelectionViewModel); the screen re-reads it after
// each change and calls `onChangeSelection` whenever the shown preference changed.
//
// Threads: main thread only.

#include <App/CustomStorage/CustomStorageManager.h>

#include <QFrame>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace app {

class HorizontalCaptureModeSelectorView;

// "16 GB", "1.5 TB", "750 MB": decimal units, megabytes to terabytes.
QString formatByteCount(std::int64_t bytes);
// The used part of a drive's bar, 0…1 (0 for a drive that reports no size).
double usedFraction(const ExternalStorageDevice &device);

// One drive: its name (with "*" when not recommended for capture), "<free> free of
// <total>", and a bar of the used space.
class ExternalStorageSpaceView : public QWidget {
public:
    ExternalStorageSpaceView(std::shared_ptr<ExternalStorageDevice> device, QWidget *parent = nullptr);
    QString nameText() const;
    QString spaceText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::shared_ptr<ExternalStorageDevice> device_;
};

// The panel of connected drives with its title, footnote and action.
class ExternalStorageOnboardingView : public QFrame {
public:
    ExternalStorageOnboardingView(std::vector<std::shared_ptr<ExternalStorageDevice>> devices,
                                  MediaStoragePreference currentPref, std::function<void()> didTapConfigure,
                                  std::function<void()> switchToCustomStorage, QWidget *parent = nullptr);
    static QString title(const MediaStoragePreference &currentPref);
};

class CustomStorageSelectionView : public QWidget {
public:
    // Opens the folder dialog at `start`; nothing when cancelled.
    using FolderPicker =
        std::function<std::optional<std::filesystem::path>(QWidget *parent, const std::optional<std::filesystem::path> &start)>;

    CustomStorageSelectionView(std::shared_ptr<CustomStorageSelectionViewModel> model,
                               std::function<void()> onChangeSelection, QWidget *parent = nullptr);
    ~CustomStorageSelectionView() override;

    void setFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }
    // The Qt folder dialog (Qt's own, folders only).
    static std::optional<std::filesystem::path> pickFolderWithDialog(QWidget *parent,
                                                                     const std::optional<std::filesystem::path> &start);
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    // Closes the page as its "Done" button does.
    void dismiss()
    {
        if (onClose_)
            onClose_();
    }

    QString pickerTitle() const;
    // Re-reads the model (also done after every change it signals).
    void refresh();

private:
    void openPicker();

    std::shared_ptr<CustomStorageSelectionViewModel> model_;
    std::function<void()> onChangeSelection_;
    std::function<void()> onClose_;
    FolderPicker picker_;
    int observer_ = 0;
    std::optional<MediaStoragePreference> shown_;
    bool pickerOpen_ = false;

    QCheckBox *perMode_ = nullptr;
    HorizontalCaptureModeSelectorView *modeRow_ = nullptr;
    QVBoxLayout *panelSlot_ = nullptr;
    QWidget *panel_ = nullptr;
    QLabel *pickerTitle_ = nullptr;
    QRadioButton *standard_ = nullptr;
    QRadioButton *custom_ = nullptr;
    QLabel *warning_ = nullptr;
    QPushButton *folderButton_ = nullptr;
    QCheckBox *autoConnect_ = nullptr;
    QFrame *alert_ = nullptr;
};

}  // namespace app
