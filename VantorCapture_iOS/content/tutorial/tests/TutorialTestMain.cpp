/*
 * Runs the tests inside a QApplication, which Qt widgets need.
 */
#include <QApplication>

#include <gtest/gtest.h>
#include <Testing/ApplicationMain.h>

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
