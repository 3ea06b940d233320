#include <gtest/gtest.h>

#include <QApplication>

#include "ui/Application.h"

// The main of every Qt test program: GoogleTest's, with an application object for the event
// loop and the widgets.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Widgets are tested without a display, also when ctest lists the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));
    return RUN_ALL_TESTS();
}
