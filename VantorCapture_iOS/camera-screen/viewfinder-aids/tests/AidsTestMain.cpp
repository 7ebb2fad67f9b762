// The main of the viewfinder aids' program of parts: one QApplication on the offscreen
// platform, kept for the process, before the cases run.

#include <QApplication>

#include <gtest/gtest.h>
#include <Testing/ApplicationMain.h>

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
