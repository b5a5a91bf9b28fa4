#pragma once
// The graphical Qt application a section needs for off-screen surfaces and displays.

#include "DemoSection.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>
#include <string>

namespace QyrHost {

// Makes sure a graphical application runs. When none exists, one is made (off-screen unless
// QT_QPA_PLATFORM names a platform) and handed to `owned`, to live as long as the section. When a
// non-graphical application already runs, prints `why` and returns false: the section then has
// nothing to show.
inline bool EnsureGuiApplication(std::unique_ptr<QGuiApplication>& owned, const std::string& why)
{
    if (QCoreApplication::instance() && !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        Line("a non-graphical Qt application is running: " + why);
        return false;
    }
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qyr-host";
        static char* argv[] = {name, nullptr};
        owned = std::make_unique<QGuiApplication>(argc, argv);
    }
    return true;
}

} // namespace QyrHost
