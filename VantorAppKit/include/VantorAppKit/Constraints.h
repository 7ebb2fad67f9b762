#pragma once
// Layout constraints for code-built widgets: a constraint ties one edge, centre
// or size of a widget to another widget's (times a multiplier, plus a constant)
// or, for a size, to a number. Active constraints lay their widgets out whenever
// the superview of a constrained widget is resized or asks for a layout (and at
// once through layoutIfNeeded()).
//
//   anchors(label).leading = anchors(container).leading + 8;
//   anchors(label).height = 44;
//   anchors(badge).width = anchors(label).height;   // equal, a constant is not applied
//
// Reading an anchor property gives the widget's anchor with constant 0; `+` and
// `-` give the same anchor with the number (not added to the one it had) as its
// constant. Every assignment makes one new active constraint; none is kept,
// changed or removed by the properties. Horizontal positions are leading,
// trailing and centreX; vertical ones top, bottom and centreY; a widget whose
// axis is fixed by one position takes its current size there (its size hint when
// it has none yet). An axis property given a bare number has nothing to hold to:
// no constraint is made.
//
// Solving: constraints are taken in the order they were activated; for each axis
// of a widget the first two of them fix it, later ones that disagree are not
// followed. A widget that is not constrained keeps its frame and anchors others.
//
// Thread rules: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

namespace appkit {

enum class LayoutAttribute : std::uint8_t { leading, trailing, centerX, top, bottom, centerY, width, height };

// An anchor of a widget of one kind: horizontal position, vertical position or size.
struct LayoutAnchor {
    QPointer<QWidget> item;
    LayoutAttribute attribute = LayoutAttribute::leading;
};
struct XAxisAnchor : LayoutAnchor {};
struct YAxisAnchor : LayoutAnchor {};
struct LayoutDimension : LayoutAnchor {};

template<typename T>
struct Constraint {
    std::optional<T> anchor;
    double constant = 0;

    Constraint() = default;
    // A number written in the code: no anchor, the number as constant (taken as a
    // single-precision literal, then widened).
    Constraint(double literal) : constant(double(float(literal))) {}
    Constraint(T a, double c) : anchor(std::move(a)), constant(c) {}
};

template<typename T>
Constraint<T> operator+(const Constraint<T> &c, double value)
{
    Constraint<T> result;
    result.anchor = c.anchor;
    result.constant = value;
    return result;
}
template<typename T>
Constraint<T> operator-(const Constraint<T> &c, double value)
{
    return c + -value;
}

// One active or inactive constraint: first item's attribute = second item's
// attribute × multiplier + constant (no second item: = constant).
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    static std::shared_ptr<LayoutConstraint> make(QWidget *firstItem, LayoutAttribute firstAttribute,
                                                  QWidget *secondItem, std::optional<LayoutAttribute> secondAttribute,
                                                  double multiplier, double constant);
    QWidget *firstItem() const { return firstItem_; }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    QWidget *secondItem() const { return secondItem_; }
    std::optional<LayoutAttribute> secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    float priority() const { return priority_; }
    void setPriority(float priority) { priority_ = priority; }
    const std::string &identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    bool shouldBeArchived() const { return shouldBeArchived_; }
    void setShouldBeArchived(bool archived) { shouldBeArchived_ = archived; }
    bool isActive() const { return active_; }
    // Activating asks the first item's superview for a layout.
    void setActive(bool active);
    // Deactivates this constraint and gives a new active one like it (items,
    // attributes, constant, priority, identifier, archiving flag) with another
    // multiplier. A first item that is gone gives this constraint back, active again.
    std::shared_ptr<LayoutConstraint> withMultiplier(double multiplier);

private:
    LayoutConstraint() = default;
    QPointer<QWidget> firstItem_, secondItem_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::leading;
    std::optional<LayoutAttribute> secondAttribute_;
    double multiplier_ = 1, constant_ = 0;
    float priority_ = 1000;
    std::string identifier_;
    bool shouldBeArchived_ = false;
    bool active_ = false;
};

// An anchor property of a widget (reading and assigning as described above).
template<typename T>
class AnchorProperty {
public:
    AnchorProperty(QWidget *view, LayoutAttribute attribute) : view_(view), attribute_(attribute) {}
    operator Constraint<T>() const { return Constraint<T>(anchor(), 0); }
    Constraint<T> operator+(double value) const { return Constraint<T>(*this) + value; }
    Constraint<T> operator-(double value) const { return Constraint<T>(*this) - value; }
    // The constraint made, or none (an axis property given no anchor).
    std::shared_ptr<LayoutConstraint> operator=(const Constraint<T> &value) const;
    std::shared_ptr<LayoutConstraint> operator=(const AnchorProperty &other) const
    {
        return *this = Constraint<T>(other);
    }

private:
    T anchor() const
    {
        T a;
        a.item = view_;
        a.attribute = attribute_;
        return a;
    }
    QWidget *view_;
    LayoutAttribute attribute_;
};

struct Anchors {
    AnchorProperty<XAxisAnchor> leading, trailing, centerX;
    AnchorProperty<YAxisAnchor> top, bottom, centerY;
    AnchorProperty<LayoutDimension> width, height;
};
Anchors anchors(QWidget *view);

// The active constraints whose first item is the widget, in activation order.
std::vector<std::shared_ptr<LayoutConstraint>> activeConstraints(const QWidget *item);

// Lays out the constrained widgets inside `view` now.
void layoutIfNeeded(QWidget *view);

// A widget laid out by constraints only: its frame is no longer its own to keep.
void setTranslatesAutoresizingMaskIntoConstraints(QWidget *view, bool translates);
bool translatesAutoresizingMaskIntoConstraints(const QWidget *view);

// A new W made with its plain constructor, ready for constraints, added as the
// last child of the superview.
template<typename W>
W *makeInLayout(QWidget *superview)
{
    auto *view = new W();
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    view->setParent(superview);
    view->show();
    return view;
}

}  // namespace appkit
