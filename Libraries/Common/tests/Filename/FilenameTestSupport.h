#pragma once
// A private world for the file-name tests: HOME, the XDG folders and the settings store in a
// scratch folder, TZ pinned to UTC, and one application object with its organisation and name.

#include "win32testing.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace FilenameTesting {

inline QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "filename-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("QyrTests");
    QCoreApplication::setApplicationName("FilenameTests");
    return app;
}

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old, hadOld_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

class PrivateWorld : public ::testing::Test {
protected:
    PrivateWorld()
        : home_("HOME", scratch_ / "home")
        , config_("XDG_CONFIG_HOME", scratch_ / "config")
        , data_("XDG_DATA_HOME", scratch_ / "data")
        , tz_("TZ", "UTC")
    {
        tzset();
        std::filesystem::create_directories(Home() / "Documents");
        std::filesystem::create_directories(scratch_.Path() / "config");
        Application();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(scratch_ / "config"));
    }
    ~PrivateWorld() override { tzset(); }

    std::filesystem::path Home() const { return scratch_.Path() / "home"; }
    std::filesystem::path Scratch() const { return scratch_.Path(); }
    std::filesystem::path ExperimentFolder() const { return Home() / "Documents" / "DidirezeziVido"; }

    // 2024-03-05 14:07:09 UTC, and so local time here.
    static std::chrono::system_clock::time_point At1407()
    {
        using namespace std::chrono;
        return sys_days{year{2024} / March / 5} + hours{14} + minutes{7} + seconds{9};
    }

private:
    Win32Testing::ScratchFolder scratch_;
    ScopedVariable home_;
    ScopedVariable config_;
    ScopedVariable data_;
    ScopedVariable tz_;
};

} // namespace FilenameTesting
