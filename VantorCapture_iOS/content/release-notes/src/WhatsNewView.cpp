/*
 * Lays out the release notes twice, as a full scrolling screen and as a compact card, from an
 * AppReleaseInfo that each widget moves into itself. The constructors do nearly all the work: they
 * read the info once and build the child widgets, so later changes need a new widget. Text goes
 * through the small label helpers at the top, which set font and colour in one step. Clicks leave
 * through the std::function members, which are tested when the click arrives, so an owner may set
 * them after construction or leave them empty.
 */
#include <App/ReleaseNotes/WhatsNewView.h>

#include <App/OnboardingContent/ContentResources.h>
#include <App/Theme/Buttons.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/Theme/TranslucentBackground.h>
#include <Platform/UI/FontSize.h>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace app {

namespace {

// Colours the text through the palette, not a style sheet, and hands back the same label so that
// calls can be nested. OneLineLabel::paintEvent reads this WindowText colour back.
QLabel *styled(QLabel *l, const QFont &font, const QColor &color)
{
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    return styled(new QLabel(text, parent), font, color);
}

// A one-line label that ends in "…" where its text is wider than it, as a line of the
// notification card does; it asks for no width of its own, so a long text never widens
// the card past the screen.
class OneLineLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Zero width lets a layout shrink the label to whatever is free, while the height still comes
    // from QLabel so the line is not cut.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    // Shortens the text only while painting: text() keeps the whole string, and the ellipsis moves
    // with each new width.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        p.drawText(r, int(alignment() | Qt::TextSingleLine), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

QLabel *oneLineLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = styled(new OneLineLabel(text, parent), font, color);
    // Ignored makes the layout disregard the zero width hint and give the label all the room it
    // can get.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    platform::ui::setLayoutPointSize(f, points);
    f.setWeight(weight);
    return f;
}

// A string_view need not end in a null character, so its length is passed along.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The button has no click handler yet; each caller connects its own and places it in a layout.
QPushButton *exitButton(QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setFlat(true);
    b->setIcon(QIcon(assetImage("ico_gallery_exit", {24, 24}, Qt::white)));
    b->setText(QStringLiteral("✕"));
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; }"));
    return b;
}

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

}  // namespace

// Walks the units from largest to smallest and takes the first that fits, so the table's order
// matters. Nine days are 777600 seconds: less than a year or a month, at least a week (604800),
// hence "1 week ago". Months count as 30 days and years as 365, so 360 days read "12 months ago".
// Less than a second either way falls through to "now".
std::string relativeDateText(double seconds, double now)
{
    const double delta = now - seconds;
    const double size = std::fabs(delta);
    const struct {
        double seconds;
        const char *unit;
    } units[] = {{365.0 * 86400, "year"}, {30.0 * 86400, "month"}, {7.0 * 86400, "week"}, {86400, "day"},
                 {3600, "hour"},          {60, "minute"},          {1, "second"}};
    for (const auto &u : units) {
        if (size < u.seconds)
            continue;
        // Truncates instead of rounding, and is at least 1 because smaller units were skipped
        // above.
        const auto count = static_cast<long long>(size / u.seconds);
        const std::string amount = std::to_string(count) + " " + u.unit + (count == 1 ? "" : "s");
        // The sign picks the wording: a time later than `now` gives a negative delta and "in …".
        return delta >= 0 ? amount + " ago" : "in " + amount;
    }
    return "now";
}

// When no picture is found or it fails to load, image_ stays null, and paintEvent draws the person
// symbol instead.
DevProfileView::DevProfileView(ReleaseAnnouncer announcer, int size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
    if (auto path = contentImage(rawValue(announcer)))
        image_.load(QString::fromStdString(path->string()));
}

void DevProfileView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    disc.addEllipse(QRectF(rect()));
    p.fillPath(disc, QColor::fromRgbF(0.25f, 0.25f, 0.3f));
    // Set after the disc is filled, so it cuts the picture to a circle and trims the shoulders,
    // whose ellipse reaches 1.25 times the widget's height, well below its bottom edge.
    p.setClipPath(disc);
    if (!image_.isNull()) {
        p.drawPixmap(rect(), image_);
        return;
    }
    // The person symbol: a head over shoulders.
    const double w = width();
    p.setBrush(QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w / 2, w * 0.4), w * 0.17, w * 0.17);
    p.drawEllipse(QPointF(w / 2, w * 0.95), w * 0.33, w * 0.3);
}

// labels_ receives the item texts in their order, without the bullets; an empty list leaves an
// empty widget.
BulletedListView::BulletedListView(const std::vector<std::string> &items, double spacing, double bulletSize,
                                   QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(spacing));
    for (const auto &item : items) {
        auto *row = new QHBoxLayout;
        auto *bullet = label(QStringLiteral("•"), systemFont(bulletSize * 2), Qt::white, this);
        // Keeps the bullet beside the first line when a long item wraps.
        bullet->setAlignment(Qt::AlignTop);
        auto *text = label(QString::fromStdString(item), systemFont(14, QFont::Light), Qt::white, this);
        text->setWordWrap(true);
        row->addWidget(bullet);
        row->addWidget(text, 1);
        column->addLayout(row);
        labels_.push_back(text);
    }
}

// Stacks the heading, the scrolled notes and the optional newsletter box; only the notes stretch,
// so the other two stay in place while they scroll. `info` has been moved from by the time the
// body runs, so everything below reads info_. signUp_ and history_ stay null unless their option
// is on.
WhatsNewView::WhatsNewView(AppReleaseInfo info, Options options, QWidget *parent)
    : QWidget(parent), info_(std::move(info)), options_(options)
{
    // One measure drives several sizes: with 60 the avatar is 40 wide, the close button 60 high,
    // the heading's right margin 30 and the notes' left margin 60.
    const int m = int(options_.marginSize);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 20);
    outer->setSpacing(0);
    // Heading: the avatar and two lines.
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, m / 2, 0);
    heading->addWidget(new DevProfileView(info_.announcer, m - 20, this));
    auto *lines = new QVBoxLayout;
    const QString name = qs(rawValue(info_.announcer));
    // The line is rich text, so the name is escaped to keep its characters from being read as
    // markup.
    auto *who = label(QStringLiteral("<b>%1</b> from Vantor").arg(name.toHtmlEscaped()), systemFont(15), Qt::white, this);
    who->setTextFormat(Qt::RichText);
    // The age is worked out here once and does not advance while the screen stays open.
    heading_ = label(QString::fromStdString("Version: " + info_.version + " • " +
                                            relativeDateText(info_.releaseTimestamp, nowSeconds())),
                     systemFont(15), QColor(0x99, 0x99, 0x99), this);
    lines->addWidget(who);
    lines->addWidget(heading_);
    heading->addLayout(lines, 1);
    close_ = exitButton(this);
    close_->setFixedHeight(m);
    connect(close_, &QPushButton::clicked, this, [this] {
        if (onExitTap)
            onExitTap();
    });
    heading->addWidget(close_, 0, Qt::AlignTop);
    outer->addLayout(heading);
    // The scrolled notes.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the body follow the viewport's width, which the word-wrapped labels need in order to
    // wrap to the visible area.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the scroll area, its viewport and the body, so the ground drawn by paintEvent shows
    // through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(m, 10, m / 2, 10);
    auto *blurb = label(QString::fromStdString(info_.blurb), systemFont(14, QFont::Light), Qt::white, body);
    blurb->setWordWrap(true);
    column->addWidget(blurb);
    // The order comes from kAppFeatureTypes, not from the notes' container. A category that is
    // absent or has no notes is skipped, so no title stands alone, and sections_ records just the
    // titles that were added.
    for (const AppFeatureType type : kAppFeatureTypes) {
        const auto it = info_.notes.find(type);
        if (it == info_.notes.end() || it->second.empty())
            continue;
        sections_.emplace_back(sectionTitle(type));
        auto *title = new QHBoxLayout;
        auto *icon = new QLabel(body);
        icon->setPixmap(assetImage(sectionIcon(type), {25, 25}, currentAccent()));
        title->addWidget(icon);
        title->addWidget(label(qs(sectionTitle(type)), appFont(20, FontWeight::semibold), Qt::white, body), 1);
        column->addSpacing(5);
        column->addLayout(title);
        column->addWidget(new BulletedListView(it->second, 5, 5, body));
    }
    if (options_.showUpdateHistory) {
        history_ = label(QStringLiteral("<a href=\"https://vantor.com/changelog\" style=\"color:%1\">View full update "
                                        "history</a>")
                             .arg(currentAccent().name()),
                         appFont(15, FontWeight::semibold), currentAccent(), body);
        history_->setTextFormat(Qt::RichText);
        history_->setOpenExternalLinks(true);
        history_->setAlignment(Qt::AlignHCenter);
        column->addSpacing(20);
        column->addWidget(history_);
        column->addSpacing(20);
    }
    // Takes up the spare height, so short notes stay at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    if (options_.showNewsletter) {
        auto *box = new QWidget(this);
        // The style rule below selects by this name, which keeps the box's background and rounding
        // off its child labels; the two strings must match.
        box->setObjectName(QStringLiteral("signUpBox"));
        box->setStyleSheet(QStringLiteral("#signUpBox { background: #09090B; border-radius: 10px; }"));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(15, 10, 15, 10);
        row->setSpacing(15);
        auto *pitch = new QVBoxLayout;
        pitch->setSpacing(2);
        pitch->addWidget(label(QStringLiteral("7 tips over 7 days –"), appFont(14, FontWeight::light), Qt::white, box));
        pitch->addWidget(label(QStringLiteral("become a Fotaro expert"), appFont(14, FontWeight::light), Qt::white, box));
        row->addLayout(pitch, 1);
        signUp_ = new QPushButton(QStringLiteral("SIGN UP"), box);
        signUp_->setFont(appFont(15, FontWeight::semibold));
        signUp_->setStyleSheet(QStringLiteral("QPushButton { color: black; background: %1; border-radius: 6px; padding: 6px 12px; }")
                                   .arg(currentAccent().name()));
        connect(signUp_, &QPushButton::clicked, this, [this] {
            if (onSignUpTap)
                onSignUpTap();
        });
        row->addWidget(signUp_);
        // A wrapping layout, since the outer margins are only 5: the box ends up 25 from each side
        // of the screen.
        auto *inset = new QHBoxLayout;
        inset->setContentsMargins(20, 0, 20, 0);
        inset->addWidget(box);
        outer->addLayout(inset);
    }
}

std::vector<std::string> WhatsNewView::sectionTitles() const { return sections_; }

void WhatsNewView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Translucent: the dark veil over what lies behind, else the near-black ground.
    p.fillRect(rect(), options_.translucentBackground ? QColor(0, 0, 0, 190) : QColor(0x09, 0x09, 0x0B));
}

// The two text lines and the blurb are one-line labels, so long release texts are shortened and do
// not widen the card.
WhatsNewNotificationView::WhatsNewNotificationView(AppReleaseInfo info, QWidget *parent)
    : QWidget(parent), info_(std::move(info))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    auto *row = new QHBoxLayout;
    row->addWidget(new DevProfileView(info_.announcer, 45, this));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    headline_ = oneLineLabel(QString::fromStdString(info_.notificationText), systemFont(15), Qt::white, this);
    lines->addWidget(headline_);
    lines->addWidget(oneLineLabel(QString::fromStdString(std::string(rawValue(info_.announcer)) + " • " +
                                                         relativeDateText(info_.releaseTimestamp, nowSeconds())),
                                  systemFont(12), QColor::fromRgbF(0.7f, 0.7f, 0.7f), this));
    // The labels ask for no width, so this stretch is what gives them the space between avatar and
    // close button.
    row->addLayout(lines, 1);
    close_ = exitButton(this);
    connect(close_, &QPushButton::clicked, this, [this] {
        if (onExitTap)
            onExitTap();
    });
    row->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(row);
    blurb_ = oneLineLabel(QString::fromStdString(info_.blurb), systemFont(12), Qt::white, this);
    column->addWidget(blurb_);
}

void WhatsNewNotificationView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    paintDarkTranslucentBackground(p, card);
}

// Clicks on the labels arrive here too, because a plain QLabel passes mouse events to its parent,
// while the close button keeps its own. Qt sends the release to the widget that was pressed even
// if the pointer has left it, so the rect check drops a press that was dragged off the card. The
// event is still used after onTap returns, so a handler must not delete the card directly;
// deleteLater() suits that.
void WhatsNewNotificationView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
        onTap();
    QWidget::mouseReleaseEvent(event);
}

// Takes ownership of `root` by becoming its parent. Both pointers refer to the same child, so
// root_ must not be deleted while this host can still be resized.
WhatsNewHostingViewController::WhatsNewHostingViewController(QWidget *root, QWidget *parent)
    : QWidget(parent), root_(root)
{
    root_->setParent(this);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WhatsNewHostingViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // There is no layout here; this line alone keeps the root filling the host.
    root_->setGeometry(rect());
}

}  // namespace app
