#pragma once
// The main of a test program whose cases need a Qt application made before they run:
// the offscreen platform unless the caller chose one, the application kept for the
// process (keepApplication), then the cases.
//   int main(int argc, char **argv) { return testing_support::runTestsWithApplication<QApplication>(argc, argv); }

#include <QtGlobal>

#include <gtest/gtest.h>
#include <Testing/OffscreenApplication.h>

namespace testing_support {

template<typename App>
int runTestsWithApplication(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    keepApplication<App>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace testing_support
