/*
 * Draws the strip of camera setting buttons, arranges it and passes taps to a delegate. The
 * toolbar makes one button per kind up front and then shows or hides them, so creation order is
 * also the order on screen. A button shows when the current list of kinds names it and, for an
 * accessory, when that accessory is connected as well; setting the list lays the strip out again.
 * Changes made through setButtonImage and setButtonDisabled are queued for the main thread, while
 * the other setters act at once.
 */
#include <App/TopToolbar/TopToolbarView.h>

#include <App/Device/UIDevice.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/TopToolbar/TopToolbarIcons.h>
#include <Platform/UI/MainThread.h>

#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace app {

namespace {
QColor accentColor() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

// Runs `f` on the widget's thread on a later pass (from any thread), unless the
// widget is gone by then.
template<typename W, typename F>
void later(W *widget, F f)
{
    // The QPointer turns null when the widget is destroyed, which is how a call still waiting can
    // tell that its widget is gone.
    platform::ui::laterOnMainThread(QPointer<W>(widget), std::move(f));
}

// These words serve twice: in the button's object name, and as its visible text when the icon
// yields none.
const char *kindTitle(TopToolbarButtonType type)
{
    switch (type) {
    case TopToolbarButtonType::timer: return "TIMER";
    case TopToolbarButtonType::photoFormat: return "FORMAT";
    case TopToolbarButtonType::color: return "COLOR";
    case TopToolbarButtonType::resolution: return "RES";
    case TopToolbarButtonType::fps: return "FPS";
    case TopToolbarButtonType::flash: return "FLASH";
    case TopToolbarButtonType::gimbal: return "GIMBAL";
    case TopToolbarButtonType::shureMOTIV: return "MIC";
    case TopToolbarButtonType::none: return "";
    }
    return "";
}
}  // namespace

TopToolbarButton::TopToolbarButton(TopToolbarButtonType type, QWidget *parent) : QAbstractButton(parent), type_(type)
{
    setObjectName(QStringLiteral("TopToolbarButton_%1").arg(kindTitle(type)));
    setFocusPolicy(Qt::NoFocus);
}

void TopToolbarButton::setImageName(std::string name)
{
    imageName_ = std::move(name);
    update();
}

void TopToolbarButton::setButtonSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

QRectF TopToolbarButton::textRect() const
{
    // The icon is drawn into an image only to learn where its text goes.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&probe);
    // The result is in the button's own coordinates; titleRects() moves it into the toolbar's.
    return drawToolbarIcon(p, QRectF(rect()), imageName_, Qt::white);
}

void TopToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The opacity holds for everything painted below, so the fallback text and the underline fade
    // with the icon.
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QColor tint = selected_ ? accentColor() : QColor(Qt::white);
    QRectF drawn = drawToolbarIcon(p, QRectF(rect()), imageName_, tint);
    if (drawn.isEmpty()) {  // an accessory whose artwork is missing: its name
        p.setPen(tint);
        p.drawText(rect(), Qt::AlignCenter, QString::fromLatin1(kindTitle(type_)));
    }
    if (selected_ && type_ == TopToolbarButtonType::shureMOTIV) {
        // The microphone's selected look: an underline in the accent colour.
        p.fillRect(QRectF(0, height() - 3, width(), 3), accentColor());
    }
}

TopToolbarView::TopToolbarView(QWidget *parent) : QWidget(parent)
{
    setObjectName("TopToolbar");
    using T = TopToolbarButtonType;
    for (const T type : {T::shureMOTIV, T::gimbal, T::flash, T::color, T::timer, T::photoFormat, T::resolution, T::fps}) {
        auto *b = new TopToolbarButton(type, this);
        // Hidden explicitly, so showing the toolbar does not bring the button up with it; only
        // setToolbarButtonTypes() does that.
        b->hide();
        connect(b, &QAbstractButton::clicked, this, [this, type] {
            if (delegate_)
                delegate_->topToolbarButtonTapped(type);
        });
        buttons_.push_back(b);
    }
    button(T::fps)->setImageName("ico_fps_24");
    button(T::resolution)->setImageName("ico_res_4k");
    button(T::photoFormat)->setImageName("ico_format_heif");
    button(T::timer)->setImageName("ico_timer_off");
    button(T::color)->setImageName("ico_color_standard");
    button(T::flash)->setImageName("ico_flash_auto");
    button(T::gimbal)->setImageName("dji-logo");
    button(T::shureMOTIV)->setImageName("shure-icon");
}

// Finds hidden buttons too, and gives null for a kind that has no button, such as none.
TopToolbarButton *TopToolbarView::button(TopToolbarButtonType type) const
{
    const auto it = std::ranges::find_if(buttons_, [type](auto *b) { return b->type() == type; });
    return it == buttons_.end() ? nullptr : *it;
}

// The order of `types` has no effect: the strip keeps the order of buttons_. Any selection is
// dropped, even when the same list is set again.
void TopToolbarView::setToolbarButtonTypes(std::vector<TopToolbarButtonType> types)
{
    types_ = std::move(types);
    for (auto *b : buttons_) {
        const bool listed = std::ranges::find(types_, b->type()) != types_.end();
        b->setVisible(listed && (!b->isConnectable() || b->isConnected));
        b->setButtonSelected(false);
    }
    layOutButtons();
    update();
}

std::vector<TopToolbarButtonType> TopToolbarView::visibleButtonTypes() const
{
    std::vector<TopToolbarButtonType> visible;
    // isHidden() asks for the button's own flag, so the answer is right even while the toolbar
    // itself is not on screen.
    for (auto *b : buttons_)
        if (!b->isHidden())
            visible.push_back(b->type());
    return visible;
}

void TopToolbarView::setButtonConnected(TopToolbarButtonType type, bool connected)
{
    auto *b = button(type);
    if (!b || !b->isConnectable())
        return;
    b->isConnected = connected;
    // With no list set yet, the state is only recorded and the first list picks it up. Otherwise
    // the list is applied again, which also clears the selection. The argument is a copy, so
    // moving it into types_ is sound.
    if (!types_.empty())
        setToolbarButtonTypes(types_);
}

void TopToolbarView::updateColorButton(patinor::ColorProfile profile, ColorSpace space)
{
    // When no icon name comes back for the pair, the button keeps the image it has.
    if (const auto name = colorButtonIconName(profile, space))
        button(TopToolbarButtonType::color)->setImageName(*name);
}

void TopToolbarView::setButtonDisabled(TopToolbarButtonType type, bool disabled)
{
    later(this, [type, disabled](TopToolbarView &view) {
        if (auto *b = view.button(type)) {
            // The presenter's wish is kept apart from the enabled state, so that
            // setButtonsDisabled(false) can restore it. Both sources must agree before a button is
            // enabled.
            b->setProperty("disabledByPresenter", disabled);
            b->setEnabled(!disabled && !view.allDisabled_);
        }
    });
}

void TopToolbarView::setButtonsDisabled(bool disabled)
{
    allDisabled_ = disabled;
    // Without a tall screen, the dark band disappears while everything is disabled. On a tall
    // screen it stays.
    if (!UIDevice::hasTallScreen())
        clearBackground_ = disabled;
    // A button that was never disabled singly has no such property; that reads as false, so it
    // follows `disabled` alone.
    for (auto *b : buttons_)
        b->setEnabled(!disabled && !b->property("disabledByPresenter").toBool());
    update();
}

void TopToolbarView::setToolbarHidden(bool hidden)
{
    hidden_ = hidden;
    for (auto *b : buttons_)
        b->setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
    layOutButtons();
    update();
}

// Moves nothing: it marks the button of this kind and unmarks the others. A kind without a button
// leaves the marks as they were.
void TopToolbarView::scrollToButton(TopToolbarButtonType type)
{
    if (!button(type))
        return;
    for (auto *b : buttons_)
        b->setButtonSelected(b->type() == type);
}

void TopToolbarView::setButtonImage(TopToolbarButtonType type, std::string imageName)
{
    later(this, [type, imageName](TopToolbarView &view) {
        if (auto *b = view.button(type))
            b->setImageName(imageName);
    });
    // On the main thread the image is there at once too (the screen reads it back).
    if (thread() == QThread::currentThread())
        if (auto *b = button(type))
            b->setImageName(imageName);
}

std::string TopToolbarView::buttonImage(TopToolbarButtonType type) const
{
    auto *b = button(type);
    return b ? b->imageName() : std::string();
}

QString TopToolbarView::buttonTitle(TopToolbarButtonType type) const
{
    auto *b = button(type);
    if (!b)
        return {};
    // An icon with text of its own gives the title; a pure picture falls back to the word for its
    // kind.
    const QString text = toolbarIconText(b->imageName());
    return text.isEmpty() ? QString::fromLatin1(kindTitle(type)) : text;
}

std::vector<QRectF> TopToolbarView::titleRects() const
{
    std::vector<QRectF> rects;
    for (auto *b : buttons_)
        if (!b->isHidden())
            rects.push_back(b->textRect().translated(b->pos()));
    return rects;
}

void TopToolbarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutButtons();
}

void TopToolbarView::layOutButtons()
{
    // The visible buttons side by side in equal shares (at most 82 points each),
    // centred; hidden, the strip sits above its place.
    std::vector<TopToolbarButton *> visible;
    for (auto *b : buttons_)
        if (!b->isHidden())
            visible.push_back(b);
    if (visible.empty())
        return;
    // In a width of 390, six buttons get 65 points each and fill the strip. Three get the full 82,
    // so they start at (390 - 246) / 2 = 72.
    const double share = std::min(82.0, double(width()) / double(visible.size()));
    const double left = (width() - share * double(visible.size())) / 2;
    // One full height up puts the buttons outside the toolbar, which clips them. They still count
    // as visible in visibleButtonTypes().
    const int dy = hidden_ ? -height() : 0;
    // toAlignedRect() rounds outwards to whole pixels, so with a fractional share two neighbours
    // can overlap by a pixel.
    for (std::size_t i = 0; i < visible.size(); ++i)
        visible[i]->setGeometry(QRectF(left + share * double(i), dy, share, height()).toAlignedRect());
}

void TopToolbarView::paintEvent(QPaintEvent *)
{
    if (hidden_ || clearBackground_)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(34, 34, 34, 128));
}

}  // namespace app
