#pragma once
// The half of a case that runs in a child process of the test program (a saver, a
// deleter, an exporter that the parent case kills or waits for): a case registered
// only when the program was started with `variable` set, so that it is neither listed
// nor reported as skipped in an ordinary run (where a new real skip would hide among
// them). The parent starts the program with `--gtest_filter=Suite.Name` and the
// variable (testing_support::ChildProcess).
//
//   VANTOR_CHILD_HALF(LibraryChanges, DeleterProcess, "VANTOR_DELETER_LOG")
//   {
//       const char *log = std::getenv("VANTOR_DELETER_LOG");
//       ...  // gtest assertions as in any case
//   }

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace testing_support {

template <class Body>
class ChildHalfTest final : public ::testing::Test {
public:
    explicit ChildHalfTest(Body body) : body_(std::move(body)) {}
    void TestBody() override { body_(); }

private:
    Body body_;
};

template <class Body>
bool registerChildHalf(const char *suite, const char *name, const char *variable, const char *file, int line,
                       Body body)
{
    if (!std::getenv(variable))
        return false;
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line,
                            [body]() -> ::testing::Test * { return new ChildHalfTest<Body>(body); });
    return true;
}

}  // namespace testing_support

#define VANTOR_CHILD_HALF(suite, name, variable)                                                                     \
    static void suite##_##name##_ChildHalf();                                                                        \
    [[maybe_unused]] static const bool suite##_##name##_ChildHalfRegistered =                                        \
        ::testing_support::registerChildHalf(#suite, #name, variable, __FILE__, __LINE__, &suite##_##name##_ChildHalf); \
    static void suite##_##name##_ChildHalf()
