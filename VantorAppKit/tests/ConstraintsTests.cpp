// Layout constraints on real widgets: anchors read and offset, assignments that
// make constraints, frames solved on resize, and a constraint's multiplier replaced.

#include <VantorAppKit/Constraints.h>

#include <functional>

#include <QLabel>

#include <gtest/gtest.h>

#include "support/Application.h"

namespace appkit {
namespace {

using testing::ensureApplication;

TEST(Constraints, AnchorsCarryTheConstantGivenLast)
{
    ensureApplication();
    QWidget view;
    // Reading an anchor gives a pair of the anchor, which holds the widget and attribute, and a
    // constant that starts at 0. The offsets below change only the constant.
    const Constraint<XAxisAnchor> read = anchors(&view).leading;
    ASSERT_TRUE(read.anchor);
    EXPECT_EQ(read.anchor->item, &view);
    EXPECT_EQ(read.anchor->attribute, LayoutAttribute::leading);
    EXPECT_EQ(read.constant, 0);
    const auto plus8 = anchors(&view).leading + 8;
    EXPECT_EQ(plus8.constant, 8);
    EXPECT_EQ(plus8.anchor->item, &view);
    EXPECT_EQ((plus8 + 4).constant, 4);  // replaced, not added to
    EXPECT_EQ((anchors(&view).leading - 8).constant, -8);
    // A bare number becomes a constraint value with no anchor. It passes through float on the way,
    // so the expected constant is double(0.1f), which differs slightly from 0.1.
    const Constraint<LayoutDimension> literal = 0.1;
    EXPECT_FALSE(literal.anchor);
    EXPECT_EQ(literal.constant, double(0.1f));
}

TEST(Constraints, AssignmentsLayWidgetsOutAsTheSuperviewChanges)
{
    ensureApplication();
    QWidget window;
    window.resize(200, 100);
    auto *child = makeInLayout<QWidget>(&window);
    auto *other = makeInLayout<QWidget>(&window);
    ASSERT_EQ(window.children().back(), other);  // the last child
    EXPECT_FALSE(translatesAutoresizingMaskIntoConstraints(child));
    EXPECT_TRUE(translatesAutoresizingMaskIntoConstraints(&window));
    window.show();

    auto a = anchors(child);
    auto w = anchors(&window);
    a.leading = w.leading + 10;
    a.trailing = w.trailing - 10;
    a.top = w.top + 5;
    a.height = 44;
    auto o = anchors(other);
    o.width = 50;
    // With the offset dropped, this height is 44, not 54, which puts the top at 100 - 4 - 44 = 52
    // in the first case below.
    o.height = a.height + 10;  // equal heights: the 10 is not applied
    o.centerX = w.centerX;
    o.bottom = w.bottom - 4;
    // The four are leading, trailing, top and height. The height tie made from the other widget to
    // this one is not counted here.
    EXPECT_EQ(activeConstraints(child).size(), 4u);
    // A bare number gives a position nothing to hold to.
    EXPECT_EQ(a.centerY = 3, nullptr);
    EXPECT_EQ(activeConstraints(child).size(), 4u);

    struct Case {
        QSize window;
        QRect child, other;
    };
    // At 200 wide the child is 200 - 10 - 10 = 180 across and the other starts at (200 - 50) / 2 =
    // 75. At 300 x 120 these become 280 and 125, and the other's top is 120 - 4 - 44 = 72.
    for (const Case &c : {Case{{200, 100}, {10, 5, 180, 44}, {75, 52, 50, 44}},
                          Case{{300, 120}, {10, 5, 280, 44}, {125, 72, 50, 44}}}) {
        SCOPED_TRACE(c.window.width());
        window.resize(c.window);
        layoutIfNeeded(&window);
        EXPECT_EQ(child->geometry(), c.child);
        EXPECT_EQ(other->geometry(), c.other);
    }
    // The resize alone lays them out.
    window.resize(160, 100);
    EXPECT_EQ(child->geometry(), QRect(10, 5, 140, 44));

    // Assigning twice makes two constraints.
    a.trailing = w.trailing - 20;
    // The trailing constraint at -10 stays active beside the new one at -20. Both cannot hold, and
    // geometry is no longer checked from here on.
    EXPECT_EQ(activeConstraints(child).size(), 5u);
}

TEST(Constraints, ALabelTakesItsTextSizeWhereNothingFixesIt)
{
    ensureApplication();
    QWidget window;
    window.resize(300, 200);
    auto *label = makeInLayout<QLabel>(&window);
    label->setText("Watermark");
    anchors(label).centerX = anchors(&window).centerX;
    anchors(label).centerY = anchors(&window).centerY;
    window.show();
    layoutIfNeeded(&window);
    EXPECT_EQ(label->size(), label->sizeHint());
    // QRect works in whole pixels, so a label of odd or even size can sit up to a pixel off the
    // exact centre.
    EXPECT_NEAR(label->geometry().center().x(), 150, 1);
    EXPECT_NEAR(label->geometry().center().y(), 100, 1);
}

TEST(Constraints, WithMultiplierReplacesTheConstraint)
{
    ensureApplication();
    QWidget window;
    window.resize(200, 100);
    auto *bar = makeInLayout<QWidget>(&window);
    anchors(bar).leading = anchors(&window).leading;
    anchors(bar).top = anchors(&window).top;
    anchors(bar).height = 10;
    // This reads as bar width = window width * 1 + 6, so a 200 wide window gives 206.
    auto width = LayoutConstraint::make(bar, LayoutAttribute::width, &window, LayoutAttribute::width, 1, 6);
    width->setPriority(750);
    width->setIdentifier("bar width");
    width->setShouldBeArchived(true);
    width->setActive(true);
    window.show();
    layoutIfNeeded(&window);
    EXPECT_EQ(bar->width(), 206);

    const auto half = width->withMultiplier(0.5);
    // The multiplier is not changed in place: a new constraint takes over and the old one is
    // switched off, so code that keeps a pointer must move to the returned one.
    EXPECT_NE(half, width);
    EXPECT_FALSE(width->isActive());
    EXPECT_TRUE(half->isActive());
    EXPECT_EQ(half->multiplier(), 0.5);
    EXPECT_EQ(half->constant(), 6);
    EXPECT_EQ(half->priority(), 750);
    EXPECT_EQ(half->identifier(), "bar width");
    EXPECT_TRUE(half->shouldBeArchived());
    EXPECT_EQ(half->firstItem(), bar);
    EXPECT_EQ(half->secondItem(), &window);
    layoutIfNeeded(&window);
    // Only the window's width is scaled, not the constant: 200 * 0.5 + 6 = 106.
    EXPECT_EQ(bar->width(), 106);
    EXPECT_EQ(activeConstraints(bar).size(), 4u);
}

}  // namespace
}  // namespace appkit
