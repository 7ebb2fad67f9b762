/*
 * Shows a single row of capture values for a photo or video, with a format switcher at the far
 * end. The update method picks the values for the media type and rebuilds the labels in the inner
 * row layout, while texts and text read those labels back, so they report what is on screen. The
 * switcher sits in the outer layout and survives each rebuild. A tap on the row reaches the owner
 * through the onTap callback.
 */
#include <App/Preview/MetaOneLineView.h>

#include <App/FormatSwitcher/ImageFormatSwitcherButton.h>

#include <QMouseEvent>

namespace app {

namespace {

QLabel *makeLabel(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: rgb(119, 119, 119); background: transparent;");
    return label;
}

}  // namespace

const QColor &metadataDarkDividerColor()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const QColor color(0x22, 0x22, 0x22);
    return color;
}

const QColor &metadataGrayDividerColor()
{
    static const QColor color = QColor::fromRgbF(0.45f, 0.45f, 0.46f, 1.0f);
    return color;
}

MetaOneLineView::MetaOneLineView(QWidget *parent)
    : QWidget(parent), metadata_(new QWidget(this)), formatSwitcher_(new ImageFormatSwitcherButton(this))
{
    setObjectName("MetaOneLineView");
    setFixedHeight(40);
    setAttribute(Qt::WA_NoSystemBackground);
    // The row: the values, a flexible gap and the format switcher, with 8 at each end.
    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(8, 0, 8, 0);
    main->setSpacing(8);
    main->addWidget(metadata_, 0, Qt::AlignVCenter);
    main->addStretch(1);
    formatSwitcher_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An explicit hide keeps the switcher out of sight when the view itself is shown; it appears
    // only once it is shown by its own call.
    formatSwitcher_->hide();
    main->addWidget(formatSwitcher_, 0, Qt::AlignVCenter);
    // This layout belongs to metadata_, not to the view, so emptying it in update cannot remove
    // the switcher.
    row_ = new QHBoxLayout(metadata_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
}

// Names the format by whichever side has a known length, trying the width first. A width of 1920
// has no name, so a height of 1080 gives "1080p"; an upright 2160 by 3840 gives "4K" from its
// width. Nothing is returned if neither side is known.
std::optional<std::string> MetaOneLineView::resolutionText(const std::optional<std::string> &height,
                                                           const std::optional<std::string> &width)
{
    const auto named = [](const std::optional<std::string> &side) -> std::optional<std::string> {
        if (!side)
            return std::nullopt;
        if (*side == "1080")
            return "1080p";
        if (*side == "2160")
            return "4K";
        if (*side == "720")
            return "720p";
        return std::nullopt;
    };
    if (auto text = named(width))
        return text;
    return named(height);
}

void MetaOneLineView::update(const MetadataModel &metadata)
{
    // Values are gathered before any label is made, so an absent one leaves no stray bullet
    // behind.
    std::vector<std::string> values;
    if (metadata.type == platform::photos::MediaType::video) {
        if (auto resolution = resolutionText(metadata.height, metadata.width))
            values.push_back(*resolution);
        if (metadata.frameRate)
            values.push_back(*metadata.frameRate);
    } else {
        if (metadata.shutterSpeed)
            values.push_back(*metadata.shutterSpeed);
        if (metadata.iso)
            values.push_back(*metadata.iso);
    }
    // Only the new labels stay in the row.
    while (QLayoutItem *item = row_->takeAt(0)) {
        // A layout item does not own its widget, so both have to be deleted; without the first
        // delete the old label would stay on metadata_.
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Bullets go in front of every value but the first, so two values give three labels and
        // one value gives just itself.
        if (i > 0)
            row_->addWidget(makeLabel(QStringLiteral("\u2022"), 11, metadata_));
        row_->addWidget(makeLabel(QString::fromStdString(values[i]), 14, metadata_));
    }
}

// The bullets are labels too, so they are part of the result, in row order.
std::vector<QString> MetaOneLineView::texts() const
{
    std::vector<QString> texts;
    for (int i = 0; i < row_->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(row_->itemAt(i)->widget()))
            texts.push_back(label->text());
    return texts;
}

QString MetaOneLineView::text() const
{
    QStringList parts;
    for (const QString &t : texts())
        parts << t;
    return parts.join(QStringLiteral("  "));
}

// Accepting the press makes this widget the receiver of the matching release; an ignored press
// would pass on to the parent.
void MetaOneLineView::mousePressEvent(QMouseEvent *event) { event->accept(); }

void MetaOneLineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (onTap)
        onTap();
    event->accept();
}

}  // namespace app
