#include <App/SettingsKit/SettingsKit.h>

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

SettingsTableView::SettingsTableView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The content is sized here (fitContent): as tall as its rows need at the
    // viewport's width.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, settings_colors::listBackground());
    pal.setColor(QPalette::Base, settings_colors::listBackground());
    setPalette(pal);
    setAutoFillBackground(true);
    content_ = new QWidget;
    content_->setAutoFillBackground(true);
    content_->setPalette(pal);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(16, 0, 16, 0);
    layout_->setSpacing(0);
    setWidget(content_);
    content_->installEventFilter(this);
}

void SettingsTableView::fitContent()
{
    const int w = viewport()->width();
    layout_->activate();
    int h = std::max(layout_->totalMinimumSize().height(), content_->minimumSizeHint().height());
    if (layout_->hasHeightForWidth())
        h = std::max(h, layout_->totalHeightForWidth(w));
    const QSize target(w, std::max(h, viewport()->height()));
    if (content_->size() != target)
        content_->resize(target);
}

void SettingsTableView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    fitContent();
}

void SettingsTableView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A footer's text wraps anew at the new width: its height is asked again, so
    // that it is drawn whole.
    if (source_)
        for (std::size_t s = 0; s < sections_.size(); ++s)
            if (QWidget *footer = sections_[s].footerSpacer)
                footer->setFixedHeight(int(source_->footerHeight(int(s))));
    fitContent();
}

SettingsTableView::~SettingsTableView() = default;

int SettingsTableView::numberOfRows(int section) const
{
    return section >= 0 && section < int(sections_.size()) ? int(sections_[std::size_t(section)].cells.size()) : 0;
}

QLabel *SettingsTableView::headerLabel(int section) const
{
    return section >= 0 && section < int(sections_.size()) ? sections_[std::size_t(section)].header : nullptr;
}

QWidget *SettingsTableView::cellForRow(IndexPath ip) const
{
    if (ip.section < 0 || ip.section >= int(sections_.size()))
        return nullptr;
    const auto &cells = sections_[std::size_t(ip.section)].cells;
    return ip.row >= 0 && ip.row < int(cells.size()) ? cells[std::size_t(ip.row)] : nullptr;
}

std::optional<IndexPath> SettingsTableView::indexPathForCell(const QWidget *cell) const
{
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].cells.size(); ++r)
            if (sections_[s].cells[r] == cell)
                return IndexPath{int(s), int(r)};
    return std::nullopt;
}

QWidget *SettingsTableView::dequeueReusableCell(const QString &identifier)
{
    if (reusable_ && reusable_->property("reuseIdentifier").toString() == identifier) {
        QWidget *cell = reusable_;
        reusable_ = nullptr;
        return cell;
    }
    return nullptr;
}

void SettingsTableView::installCell(Section &section, int row, QWidget *cell)
{
    cell->setParent(section.rowsBox);
    cell->installEventFilter(this);
    for (auto *child : cell->findChildren<QWidget *>())
        child->installEventFilter(this);
    section.rowsLayout->insertWidget(row, cell);
    cell->show();
}

void SettingsTableView::reloadData()
{
    const int scroll = verticalScrollBar()->value();
    // Footer views belong to their owners: take them out before the old sections go.
    for (auto &section : sections_) {
        for (auto *child : section.rowsBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->property("settingsFooter").toBool()) {
                child->hide();
                child->setParent(nullptr);
            }
        delete section.header;
        section.rowsBox->deleteLater();
        section.rowsBox->hide();
    }
    sections_.clear();
    while (layout_->count() > 0)
        delete layout_->takeAt(0);
    pressed_ = nullptr;
    if (!source_)
        return;
    const int count = source_->numberOfSections();
    for (int s = 0; s < count; ++s) {
        Section section;
        const auto title = source_->titleForHeader(s);
        section.header = new QLabel(title.value_or(QString()), content_);
        // Grouped settings lists show their section titles in capitals, however written.
        QFont headerFont = settingsFont(13);
        headerFont.setCapitalization(QFont::AllUppercase);
        section.header->setFont(headerFont);
        QPalette pal = section.header->palette();
        pal.setColor(QPalette::WindowText, settings_colors::headerText());
        section.header->setPalette(pal);
        section.header->setContentsMargins(16, title && !title->isEmpty() ? 16 : 8, 16, 6);
        // Shown now, not on the layout's later pass, so the first fit counts them.
        section.header->setVisible(title.has_value());
        layout_->addWidget(section.header);
        section.rowsBox = new QWidget(content_);
        section.rowsBox->installEventFilter(this);
        section.rowsLayout = new QVBoxLayout(section.rowsBox);
        section.rowsLayout->setContentsMargins(0, 0, 0, 0);
        section.rowsLayout->setSpacing(1);
        layout_->addWidget(section.rowsBox);
        section.rowsBox->show();
        sections_.push_back(section);
        auto &added = sections_.back();
        const int rows = source_->numberOfRows(s);
        for (int r = 0; r < rows; ++r) {
            QWidget *cell = source_->cellForRow(*this, {s, r});
            added.cells.push_back(cell);
            installCell(added, r, cell);
        }
        const double height = source_->footerHeight(s);
        if (QWidget *footer = source_->footerView(s)) {
            footer->setProperty("settingsFooter", true);
            footer->setParent(added.rowsBox);
            footer->setFixedHeight(int(height));
            added.rowsLayout->addWidget(footer);
            footer->show();
            added.footerSpacer = footer;
        } else {
            auto *spacer = new QWidget(added.rowsBox);
            spacer->setFixedHeight(int(height));
            added.rowsLayout->addWidget(spacer);
            spacer->show();
            added.footerSpacer = spacer;
        }
    }
    layout_->addStretch(1);
    fitContent();
    verticalScrollBar()->setValue(scroll);
}

void SettingsTableView::reloadRow(IndexPath ip, RowAnimation animation)
{
    if (!source_ || ip.section < 0 || ip.section >= int(sections_.size()))
        return;
    auto &section = sections_[std::size_t(ip.section)];
    if (ip.row < 0 || ip.row >= int(section.cells.size()))
        return;
    ++rowReloads_;
    lastAnimation_ = animation;
    QWidget *old = section.cells[std::size_t(ip.row)];
    reusable_ = old;
    QWidget *cell = source_->cellForRow(*this, ip);
    reusable_ = nullptr;
    if (cell != old) {
        section.rowsLayout->removeWidget(old);
        if (pressed_ == old)
            pressed_ = nullptr;
        old->hide();
        old->deleteLater();
        section.cells[std::size_t(ip.row)] = cell;
        installCell(section, ip.row, cell);
    }
    fitContent();
}

void SettingsTableView::selectRow(IndexPath ip)
{
    if (auto *cell = dynamic_cast<SettingsCellWithImage *>(cellForRow(ip)))
        cell->setHighlighted(true);
    if (source_)
        source_->didSelectRow(*this, ip);
}

void SettingsTableView::scrollToRow(IndexPath ip)
{
    if (QWidget *cell = cellForRow(ip))
        ensureWidgetVisible(cell, 0, 40);
}

bool SettingsTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && watched != viewport()) {
        // A row changed its height: the content follows on the next pass.
        if (!fitPending_) {
            fitPending_ = true;
            QTimer::singleShot(0, this, [this] {
                fitPending_ = false;
                fitContent();
            });
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return QScrollArea::eventFilter(watched, event);
    // Find the row of the widget under the press.
    auto *widget = qobject_cast<QWidget *>(watched);
    std::optional<IndexPath> ip;
    QWidget *cell = widget;
    while (cell && !(ip = indexPathForCell(cell)))
        cell = cell->parentWidget();
    if (!ip)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        pressed_ = cell;
        if (auto *c = dynamic_cast<SettingsCellWithImage *>(cell))
            c->setHighlighted(true);
        return false;
    }
    const bool same = pressed_ == cell;
    pressed_ = nullptr;
    if (!same)
        return false;
    if (!cell->rect().contains(cell->mapFromGlobal(mouse->globalPosition().toPoint()))) {
        if (auto *c = dynamic_cast<SettingsCellWithImage *>(cell))
            c->setHighlighted(false);
        return false;
    }
    // A release on the row's own accessory (the switch, the "..." button) is theirs.
    if (qobject_cast<ThemeableSwitch *>(widget) || widget->property("accessoryControl").toBool())
        return false;
    if (source_)
        source_->didSelectRow(*this, *ip);
    return true;
}

}  // namespace app
