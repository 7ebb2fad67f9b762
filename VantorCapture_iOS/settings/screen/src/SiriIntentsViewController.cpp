/*
 * Builds a three-step instruction page for reaching Siri shortcuts through the system settings,
 * with drawn imitations of the settings rows and one working button. The constructor creates the
 * labels, rows and step images, while viewDidLoad puts them in the scroll area, donates the
 * activities and runs the first layout. From then on every resize runs layoutSteps again, which
 * places everything by hand with no Qt layout objects. The button is created on the first layout
 * pass, and its click goes to handleButtonPress.
 */
#include <App/SettingsScreen/SiriIntentsViewController.h>

#include <App/Device/UIDevice.h>
#include <App/Intents/ShortcutActivities.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace app {

namespace {

const QColor kRowGrey = QColor::fromRgbF(0.6f, 0.6f, 0.6f);
const QColor kSeparatorGrey(104, 104, 104);

QFont systemFont(int pointSize, QFont::Weight weight = QFont::Normal)
{
    // The size is applied in pixels, which in Qt are device-independent units, so text keeps step
    // with the hand-set heights in layoutSteps whatever the screen's DPI.
    QFont font;
    font.setPixelSize(pointSize);
    font.setWeight(weight);
    return font;
}

QLabel *centredLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(systemFont(17, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

// The step's numeral in a ring (our own artwork of the step images).
QPixmap stepImage(int step, qreal ratio)
{
    // The backing store is scaled by the ratio, and setDevicePixelRatio then lets the painter work
    // in 30x30 logical units. At ratio 2 the pixmap holds 60x60 pixels but is still laid out as
    // 30x30.
    QPixmap pixmap(QSize(30, 30) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    // The 2-wide pen straddles the outline, so a circle from 1 to 29 paints from 0 to 30 and fills
    // the pixmap without being clipped.
    p.drawEllipse(QRectF(1, 1, 28, 28));
    p.setFont(systemFont(16, QFont::DemiBold));
    p.drawText(QRectF(0, 0, 30, 30), Qt::AlignCenter, QString::number(step));
    return pixmap;
}

// The assistant's mark: a rounded square with a glowing ring.
QPixmap siriImage(qreal ratio)
{
    QPixmap pixmap(QSize(40, 40) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 40, 40), 9, 9);
    p.fillPath(square, QColor(20, 20, 24));
    // The gradient shares the ring's centre (20, 20) and starts at the top. Its first and last
    // stops are the same colour, so no seam shows where the sweep closes.
    QConicalGradient ring(20, 20, 90);
    ring.setColorAt(0.0, QColor(255, 45, 146));
    ring.setColorAt(0.35, QColor(88, 86, 214));
    ring.setColorAt(0.7, QColor(52, 199, 255));
    ring.setColorAt(1.0, QColor(255, 45, 146));
    p.setPen(QPen(QBrush(ring), 4));
    p.drawEllipse(QRectF(9, 9, 22, 22));
    return pixmap;
}

// The row's disclosure arrow, a template image in the row's grey.
QPixmap arrowImage(qreal ratio)
{
    QPixmap pixmap(QSize(15, 15) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kRowGrey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(5, 2), QPointF(11, 7.5), QPointF(5, 13)}));
    return pixmap;
}

// A row drawn as the system's settings draw theirs: hairlines at its top and bottom.
class FakeSettingsRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Each line is half a logical unit thick, which is one physical pixel at ratio 2: in a 60-high
    // row the lower line covers 59.5 to 60.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 0.5), kSeparatorGrey);
        p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), kSeparatorGrey);
    }
};

QLabel *rowLabel(const QString &text, int pointSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(systemFont(pointSize));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kRowGrey);
    label->setPalette(pal);
    // Sized to its text now, because layoutSteps only moves these labels and reads their height
    // and bottom edge to position them.
    label->adjustSize();
    return label;
}

QLabel *arrowView(QWidget *parent)
{
    auto *arrow = new QLabel(parent);
    arrow->setObjectName(QStringLiteral("arrow"));
    arrow->setPixmap(arrowImage(parent->devicePixelRatioF()));
    arrow->resize(15, 15);
    return arrow;
}

}  // namespace

// A value in legacyModel decides the spacing set directly; without one the device is asked. The
// choice is made once, and layoutSteps reads the three stored distances on every pass.
SiriIntentsViewController::SiriIntentsViewController(QWidget *parent, std::optional<bool> legacyModel)
    : QWidget(parent)
{
    const bool legacy = legacyModel.value_or(UIDevice::isSmall());
    sideMargin_ = legacy ? 16 : 32;
    smallSpacing_ = legacy ? 8 : 16;
    largeSpacing_ = legacy ? 24 : 40;

    setObjectName(QStringLiteral("siriIntentsPage"));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("contentView"));

    settingsLabel_ = centredLabel(QStringLiteral("Open Vantor's App Settings"), content_);
    siriLabel_ = centredLabel(QStringLiteral("Tap 'Siri & Search'"), content_);
    shortcutsLabel_ = centredLabel(QStringLiteral("Tap \u2018Shortcuts\u2019 to set up specific Siri shortcuts and phrases"),
                                   content_);
    shortcutsLabel_->setWordWrap(true);

    const qreal ratio = devicePixelRatioF();
    fakeSiriCell_ = new FakeSettingsRow(content_);
    fakeSiriCell_->setObjectName(QStringLiteral("fakeSiriCell"));
    auto *siri = new QLabel(fakeSiriCell_);
    siri->setObjectName(QStringLiteral("siriImage"));
    siri->setPixmap(siriImage(ratio));
    siri->resize(40, 40);
    // Object names are the link to layoutSteps, which finds these children by name. Both rows use
    // "title" and "arrow", so a lookup has to start from the row and not from the page.
    rowLabel(QStringLiteral("Siri & Search"), 15, fakeSiriCell_)->setObjectName(QStringLiteral("title"));
    rowLabel(QStringLiteral("Search, Suggestions & Shortcuts"), 13, fakeSiriCell_)->setObjectName(QStringLiteral("subtitle"));
    arrowView(fakeSiriCell_);

    fakeShortcutsCell_ = new FakeSettingsRow(content_);
    fakeShortcutsCell_->setObjectName(QStringLiteral("fakeShortcutsCell"));
    rowLabel(QStringLiteral("Shortcuts"), 15, fakeShortcutsCell_)->setObjectName(QStringLiteral("title"));
    arrowView(fakeShortcutsCell_);

    stepOne_ = new QLabel(content_);
    stepTwo_ = new QLabel(content_);
    stepThree_ = new QLabel(content_);
    int step = 1;
    for (QLabel *image : {stepOne_, stepTwo_, stepThree_}) {
        image->setPixmap(stepImage(step++, ratio));
        image->resize(30, 30);
    }
}

SiriIntentsViewController::~SiriIntentsViewController() = default;

// Only the first call has an effect, so the activities are donated once. Setting loaded_ also
// opens the way for resizeEvent to lay the page out.
void SiriIntentsViewController::viewDidLoad()
{
    if (loaded_)
        return;
    loaded_ = true;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(34, 34, 34));
    setPalette(pal);
    // The scroll area takes ownership of content_ here and switches on its background filling, so
    // the calls that clear the backgrounds must come after this one.
    scroll_->setWidget(content_);
    // The scroll area fills its widget and viewport with the system's window colour:
    // both stay clear over the page's grey.
    content_->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    donateShortcutActivities();
    layoutSteps();
}

void SiriIntentsViewController::donateShortcutActivities()
{
    // The photo activity is offered and let go at once; the video one stays the
    // page's current activity.
    auto photo = std::make_unique<ShortcutActivity>(makeTakePhotoActivity());
    becomeCurrent(*photo);
    photo.reset();
    // Held in a member so that the activity outlives this function, unlike the photo one.
    userActivity_ = std::make_unique<ShortcutActivity>(makeTakeVideoActivity());
    becomeCurrent(*userActivity_);
}

// Walks down the page with y as a running top edge, adding each item's height and the gap after
// it. With the wide spacing (16 and 40) the button lands at 24+30+16+20+16 = 106 and the second
// step at 106+45+40 = 191.
void SiriIntentsViewController::layoutSteps()
{
    scroll_->setGeometry(rect());
    const int width = std::max(0, scroll_->viewport()->width());
    // Clamped at zero so a very narrow page never yields a negative width. At 390 wide with
    // margins of 32, 326 is left.
    const int inner = std::max(0, width - 2 * sideMargin_);
    auto centred = [&](QWidget *w, int y, int w_, int h) { w->setGeometry((width - w_) / 2, y, w_, h); };
    auto inset = [&](QWidget *w, int y, int h) { w->setGeometry(sideMargin_, y, inner, h); };

    int y = 24;
    centred(stepOne_, y, 30, 30);
    y += 30 + smallSpacing_;
    inset(settingsLabel_, y, 20);
    y += 20 + smallSpacing_;
    centred(siriButton(), y, 250, 45);
    y += 45 + largeSpacing_;
    centred(stepTwo_, y, 30, 30);
    y += 30 + smallSpacing_;
    inset(siriLabel_, y, 20);
    y += 20 + smallSpacing_;
    inset(fakeSiriCell_, y, 60);
    y += 60 + largeSpacing_;
    centred(stepThree_, y, 30, 30);
    y += 30 + smallSpacing_;
    // This text wraps, so its height depends on the width available. It is never given less than
    // 20, the height of the single-line labels.
    const int textHeight = shortcutsLabel_->heightForWidth(inner);
    inset(shortcutsLabel_, y, std::max(textHeight, 20));
    y += shortcutsLabel_->height() + smallSpacing_;
    inset(fakeShortcutsCell_, y, 50);
    y += 50;

    // The rows' own items.
    if (auto *siri = fakeSiriCell_->findChild<QLabel *>(QStringLiteral("siriImage"))) {
        siri->move(8, (60 - 40) / 2);
        auto *title = fakeSiriCell_->findChild<QLabel *>(QStringLiteral("title"));
        auto *subtitle = fakeSiriCell_->findChild<QLabel *>(QStringLiteral("subtitle"));
        // QRect::right() and bottom() give the last pixel inside the rectangle, hence the added 1.
        // The image spans 8 to 47, so the title starts at 47+1+8 = 56.
        title->move(siri->geometry().right() + 1 + 8, siri->y());
        subtitle->move(title->x(), title->geometry().bottom() + 1 + 4);
    }
    for (QWidget *row : {fakeSiriCell_, fakeShortcutsCell_}) {
        auto *arrow = row->findChild<QLabel *>(QStringLiteral("arrow"));
        arrow->move(row->width() - 8 - 15, (row->height() - 15) / 2);
    }
    if (auto *title = fakeShortcutsCell_->findChild<QLabel *>(QStringLiteral("title")))
        title->move(8, (50 - title->height()) / 2);

    // The scroll area does not resize its widget by itself, so the final y is what sets the
    // scrollable height.
    content_->resize(width, y);
}

// Creates the button on first use and returns the same one afterwards, so repeated layout passes
// neither duplicate it nor connect the click twice. The accent colour is read only at creation.
QPushButton *SiriIntentsViewController::siriButton()
{
    if (siriButton_)
        return siriButton_;
    siriButton_ = new QPushButton(QStringLiteral("OPEN VANTOR SETTINGS"), content_);
    siriButton_->setObjectName(QStringLiteral("siriButton"));
    siriButton_->setFont(appFont(13, FontWeight::medium));
    siriButton_->setCursor(Qt::PointingHandCursor);
    siriButton_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; border-radius: 10px; "
                                              "background: %1; }")
                                   .arg(qColor(AppThemeManager::shared().colorTheme().accentColor).name()));
    connect(siriButton_, &QPushButton::clicked, this, [this] { handleButtonPress(); });
    // A child added to a parent that is already visible stays hidden until shown explicitly.
    siriButton_->show();
    return siriButton_;
}

void SiriIntentsViewController::handleButtonPress()
{
    // An unset openSettings callback counts as not opened, the same as a callback that returns
    // false. The analytics event below is sent in either case, since it records the tap and not
    // the result.
    const bool opened = openSettings && openSettings();
    OSLogging::ui().info("Settings opened: {}", opened ? "true" : "false");
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent("siri_shortcut_setup_tapped", {});
}

void SiriIntentsViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resizes before viewDidLoad are skipped, as content_ is not yet in the scroll area;
    // viewDidLoad does the first layout with the size current at that time.
    if (loaded_)
        layoutSteps();
}

}  // namespace app
