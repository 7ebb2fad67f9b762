#include <VantorAppKit/Constraints.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <QCoreApplication>
#include <QEvent>

namespace appkit {
namespace {

constexpr const char *kTranslatesProperty = "vantorTranslatesAutoresizingMask";

bool isHorizontal(LayoutAttribute a)
{
    return a == LayoutAttribute::leading || a == LayoutAttribute::trailing || a == LayoutAttribute::centerX ||
           a == LayoutAttribute::width;
}

bool isSize(LayoutAttribute a) { return a == LayoutAttribute::width || a == LayoutAttribute::height; }

// The active constraints, in activation order.
std::vector<std::shared_ptr<LayoutConstraint>> &registry()
{
    static std::vector<std::shared_ptr<LayoutConstraint>> constraints;
    return constraints;
}

void prune()
{
    std::erase_if(registry(), [](const auto &c) { return !c->firstItem(); });
}

// Lays a superview's constrained children out when it is resized or asks for a layout.
class LayoutWatcher final : public QObject {
public:
    static LayoutWatcher &shared()
    {
        static auto *watcher = new LayoutWatcher;
        return *watcher;
    }
    void watch(QWidget *superview)
    {
        if (!superview || superview->property("vantorLayoutWatched").toBool())
            return;
        superview->setProperty("vantorLayoutWatched", true);
        superview->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            if (auto *view = qobject_cast<QWidget *>(watched))
                layoutIfNeeded(view);
        return false;
    }
};

// A widget's frame in the coordinates of `root` (both in one window, or each on its own).
QRectF frameIn(const QWidget *root, const QWidget *w)
{
    if (w == root)
        return QRectF(QPointF(), QSizeF(root->size()));
    const QPoint origin = w->mapTo(w->window(), QPoint()) - root->mapTo(root->window(), QPoint());
    return QRectF(QPointF(origin), QSizeF(w->size()));
}

// One axis of a widget being solved: the attributes fixed so far.
struct Axis {
    std::optional<double> start, end, centre, size;
    int positions() const { return int(start.has_value()) + int(end.has_value()) + int(centre.has_value()); }
    bool fixed() const { return positions() + int(size.has_value()) >= 2; }
    void set(LayoutAttribute a, double v)
    {
        std::optional<double> *slot = nullptr;
        switch (a) {
        case LayoutAttribute::leading:
        case LayoutAttribute::top: slot = &start; break;
        case LayoutAttribute::trailing:
        case LayoutAttribute::bottom: slot = &end; break;
        case LayoutAttribute::centerX:
        case LayoutAttribute::centerY: slot = &centre; break;
        case LayoutAttribute::width:
        case LayoutAttribute::height: slot = &size; break;
        }
        if (!slot->has_value() && !fixed())
            *slot = v;
    }
    // Origin and length, taking what is not fixed from `current`.
    std::pair<double, double> resolve(double currentOrigin, double currentLength) const
    {
        double length = currentLength;
        if (size)
            length = *size;
        else if (start && end)
            length = *end - *start;
        else if (start && centre)
            length = 2 * (*centre - *start);
        else if (end && centre)
            length = 2 * (*end - *centre);
        double origin = currentOrigin;
        if (start)
            origin = *start;
        else if (end)
            origin = *end - length;
        else if (centre)
            origin = *centre - length / 2;
        return {origin, length};
    }
};

struct Solving {
    Axis x, y;
    QRectF current;
    QRectF frame() const
    {
        const auto [left, width] = x.resolve(current.x(), current.width());
        const auto [top, height] = y.resolve(current.y(), current.height());
        return QRectF(left, top, width, height);
    }
};

double attributeOf(const QRectF &f, LayoutAttribute a)
{
    switch (a) {
    case LayoutAttribute::leading: return f.left();
    case LayoutAttribute::trailing: return f.right();
    case LayoutAttribute::centerX: return f.center().x();
    case LayoutAttribute::top: return f.top();
    case LayoutAttribute::bottom: return f.bottom();
    case LayoutAttribute::centerY: return f.center().y();
    case LayoutAttribute::width: return f.width();
    case LayoutAttribute::height: return f.height();
    }
    return 0;
}

bool isInside(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (p == root)
            return true;
    return false;
}

}  // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(QWidget *firstItem, LayoutAttribute firstAttribute,
                                                         QWidget *secondItem,
                                                         std::optional<LayoutAttribute> secondAttribute,
                                                         double multiplier, double constant)
{
    auto made = std::shared_ptr<LayoutConstraint>(new LayoutConstraint);
    made->firstItem_ = firstItem;
    made->firstAttribute_ = firstAttribute;
    made->secondItem_ = secondItem;
    made->secondAttribute_ = secondItem ? secondAttribute : std::nullopt;
    made->multiplier_ = multiplier;
    made->constant_ = constant;
    return made;
}

void LayoutConstraint::setActive(bool active)
{
    if (active == active_)
        return;
    prune();
    auto &all = registry();
    if (!active) {
        active_ = false;
        std::erase(all, shared_from_this());
    } else {
        if (!firstItem_)
            return;
        active_ = true;
        all.push_back(shared_from_this());
    }
    if (QWidget *superview = firstItem_ ? firstItem_->parentWidget() : nullptr) {
        LayoutWatcher::shared().watch(superview);
        QCoreApplication::postEvent(superview, new QEvent(QEvent::LayoutRequest));
    }
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::withMultiplier(double multiplier)
{
    setActive(false);
    if (!firstItem_) {
        // Nothing to constrain any more: this one stands.
        active_ = true;
        registry().push_back(shared_from_this());
        return shared_from_this();
    }
    auto made = make(firstItem_, firstAttribute_, secondItem_, secondAttribute_, multiplier, constant_);
    made->priority_ = priority_;
    made->shouldBeArchived_ = shouldBeArchived_;
    made->identifier_ = identifier_;
    made->setActive(true);
    return made;
}

template<typename T>
std::shared_ptr<LayoutConstraint> AnchorProperty<T>::operator=(const Constraint<T> &value) const
{
    std::shared_ptr<LayoutConstraint> made;
    if (value.anchor) {
        if (!value.anchor->item)
            return nullptr;
        // A size equals the other size; the constant is not applied.
        const double constant = isSize(attribute_) ? 0 : value.constant;
        made = LayoutConstraint::make(view_, attribute_, value.anchor->item, value.anchor->attribute, 1, constant);
    } else if (isSize(attribute_)) {
        made = LayoutConstraint::make(view_, attribute_, nullptr, std::nullopt, 1, value.constant);
    } else {
        return nullptr;  // a position needs something to hold to
    }
    made->setActive(true);
    return made;
}

template class AnchorProperty<XAxisAnchor>;
template class AnchorProperty<YAxisAnchor>;
template class AnchorProperty<LayoutDimension>;

Anchors anchors(QWidget *view)
{
    using A = LayoutAttribute;
    return Anchors{{view, A::leading}, {view, A::trailing}, {view, A::centerX}, {view, A::top},
                   {view, A::bottom},  {view, A::centerY},  {view, A::width},   {view, A::height}};
}

std::vector<std::shared_ptr<LayoutConstraint>> activeConstraints(const QWidget *item)
{
    prune();
    std::vector<std::shared_ptr<LayoutConstraint>> found;
    for (const auto &c : registry())
        if (c->firstItem() == item)
            found.push_back(c);
    return found;
}

void layoutIfNeeded(QWidget *view)
{
    if (!view)
        return;
    prune();
    std::vector<std::shared_ptr<LayoutConstraint>> mine;
    std::map<QWidget *, Solving> solving;
    for (const auto &c : registry())
        if (isInside(c->firstItem(), view)) {
            mine.push_back(c);
            solving.try_emplace(c->firstItem(), Solving{{}, {}, frameIn(view, c->firstItem())});
        }
    if (mine.empty())
        return;
    // A size nothing fixes is the widget's own: its size hint where it has one (a
    // label's text), else its current size.
    for (auto &[w, s] : solving) {
        const QSize hint = w->sizeHint();
        if (hint.width() >= 0)
            s.current.setWidth(hint.width());
        if (hint.height() >= 0)
            s.current.setHeight(hint.height());
    }

    // Each pass takes the constraints whose other side is known: an unconstrained
    // widget, or an axis of a constrained one that all its constraints have fixed.
    std::vector<bool> done(mine.size(), false);
    auto pending = [&](QWidget *w, bool horizontal) {
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (!done[i] && mine[i]->firstItem() == w && isHorizontal(mine[i]->firstAttribute()) == horizontal)
                return true;
        return false;
    };
    auto apply = [&](std::size_t i, bool force) {
        const auto &c = *mine[i];
        double value = c.constant();
        if (QWidget *other = c.secondItem()) {
            const LayoutAttribute a = *c.secondAttribute();
            const auto it = solving.find(other);
            if (it != solving.end() && !force && pending(other, isHorizontal(a)))
                return false;
            const QRectF f = it != solving.end() ? it->second.frame() : frameIn(view, other);
            value += attributeOf(f, a) * c.multiplier();
        }
        Solving &s = solving.at(c.firstItem());
        (isHorizontal(c.firstAttribute()) ? s.x : s.y).set(c.firstAttribute(), value);
        done[i] = true;
        return true;
    };
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (!done[i] && apply(i, false))
                progress = true;
    }
    for (std::size_t i = 0; i < mine.size(); ++i)  // a cycle: what is known now serves
        if (!done[i])
            apply(i, true);

    for (auto &[w, s] : solving) {
        const QRectF frame = s.frame();
        const QPointF parentOrigin = frameIn(view, w->parentWidget()).topLeft();
        const QRectF local = frame.translated(-parentOrigin);
        w->setGeometry(QRect(int(std::lround(local.x())), int(std::lround(local.y())),
                             int(std::lround(std::max(0.0, local.width()))),
                             int(std::lround(std::max(0.0, local.height())))));
    }
}

void setTranslatesAutoresizingMaskIntoConstraints(QWidget *view, bool translates)
{
    if (view)
        view->setProperty(kTranslatesProperty, translates);
}

bool translatesAutoresizingMaskIntoConstraints(const QWidget *view)
{
    const QVariant value = view ? view->property(kTranslatesProperty) : QVariant();
    return !value.isValid() || value.toBool();
}

}  // namespace appkit
