#pragma once
// Absolute paths of the checkout and of the build tree in the test programs.
//
// A test unit's compile line names no absolute path (a fresh clone of the same commit
// then compiles it to the same object, and ccache finds it): a path a test needs is
// defined by vantor_test_paths (cmake/Vantor.cmake) as VANTOR_BUILD_PATH("<path
// relative to the build tree's root>"), and the root is compiled into one object of
// the test runtime. vantor_add_test includes this header in every unit of a test
// program ahead of its own text.

namespace testing_support {

// The build tree's root joined with `relative` (lexically normalised, without a
// trailing '/'); the text lives as long as the program. Any thread may call.
const char *buildTreePath(const char *relative);

}  // namespace testing_support

#define VANTOR_BUILD_PATH(relative) (::testing_support::buildTreePath(relative))
