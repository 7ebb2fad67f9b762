#pragma once
// An overlay laid over the whole of its parent (a screen shown over another) keeps
// covering it when the parent is resized (the window's size changes while it shows).
//
// Thread rules: the main thread.

class QWidget;

namespace app {

// Gives `view` its parent's size now and at each of the parent's resizes while `view`
// lives, where it lies (a view sliding in keeps its place). A view without a parent is
// left as it is.
void followParentSize(QWidget *view);

}  // namespace app
