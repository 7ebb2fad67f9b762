#pragma once
// A small speech bubble that points down at a control and carries one line of text
// ("New! Edit Your Photos in Darkroom" over the gallery's edit button). Its body is
// a rounded rectangle ending 4 points above the bottom, its pointer a triangle whose
// tip touches the bottom edge at the centre, both #2F98AA. It starts invisible
// (opacity 0): its owner raises the opacity to show it.
//
// Thread rules: the main thread.

#include <QPainterPath>
#include <QWidget>

#include <string>

class QLabel;

namespace app {

class NotificationPopUpView final : public QWidget {
    Q_OBJECT
public:
    // The bubble's text and rectangle (the gallery's is 230 × 32).
    NotificationPopUpView(std::string text, const QRect &frame, QWidget *parent = nullptr);

    const std::string &text() const { return text_; }
    // Builds the label; the creator calls it once after creation.
    void setUp(const std::string &text);
    QLabel *label() const { return label_; }
    // The opacity the owner animates (0 after set-up).
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

    // The paths of the last drawing: the body and the pointer.
    const QPainterPath &path() const { return path_; }
    const QPainterPath &pathTwo() const { return pathTwo_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string text_;
    QLabel *label_ = nullptr;
    double alpha_ = 1.0;
    QPainterPath path_;
    QPainterPath pathTwo_;
};

}  // namespace app
