#pragma once
// The add/remove list of the hardware camera button's controls: a mode picker, the
// mode's active controls (each with a remove button) and the controls it offers
// besides (each with an add button). Every add or remove is saved to the mode's
// settings at once; a remove that would leave fewer than the least number, or an
// add beyond the most the button takes, changes nothing and shows the model's text.
//
// Thread rules: the main thread.

#include <App/HardwareControls/HardwareControls.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

class CaptureControlsSettingsPage final : public QWidget {
    Q_OBJECT
public:
    CaptureControlsSettingsPage(std::shared_ptr<AppSettingsProvider> settings, CaptureModeType mode,
                                int maxControlCount, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("Camera Button"); }

    // Runs after each stored change, with the mode whose list changed.
    std::function<void(CaptureModeType)> listSaved;

    const CaptureControlSettingsViewModel &model() const { return model_; }
    void setCaptureMode(CaptureModeType mode);
    // Moves the active item at `index` to the available ones (false: refused).
    bool removeActive(int index);
    // Moves the available item at `index` to the end of the active ones (false: refused).
    bool addAvailable(int index);

    QLabel *listTitle() const { return listTitle_; }
    QLabel *alertLabel() const { return alert_; }
    QPushButton *modeButton(CaptureModeType mode) const;
    // The row buttons of each list, in the lists' order.
    std::vector<QPushButton *> removeButtons() const { return removeButtons_; }
    std::vector<QPushButton *> addButtons() const { return addButtons_; }

private:
    void rebuild();
    void showAlert(const std::string &text);

    CaptureControlSettingsViewModel model_;
    QLabel *listTitle_;
    QLabel *availableTitle_;
    QLabel *alert_;
    QVBoxLayout *activeRows_;
    QVBoxLayout *availableRows_;
    std::vector<QPushButton *> modeButtons_;
    std::vector<QPushButton *> removeButtons_, addButtons_;
};

}  // namespace app
