#pragma once
// The one widget application of the display tests' process.
#include <QApplication>

namespace WidgetsTest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "display_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace WidgetsTest
