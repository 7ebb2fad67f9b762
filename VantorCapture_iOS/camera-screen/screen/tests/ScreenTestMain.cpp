// The main of the camera screen's programs of parts: one QApplication on the
// offscreen platform, kept for the process, before the cases run.

#include <QApplication>

#include <gtest/gtest.h>
#include <Testing/OffscreenApplication.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing_support::keepApplication<QApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
