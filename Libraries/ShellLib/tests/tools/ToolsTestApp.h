#pragma once
// One application object for the whole test program, made on first use and kept to the end.

#include <QApplication>

namespace ToolsTestApp {

inline QApplication& Instance()
{
    static int argc = 1;
    static char name[] = "hullmod_tools_tests";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    return *new QApplication(argc, argv);   // lives until the process ends
}

} // namespace ToolsTestApp
