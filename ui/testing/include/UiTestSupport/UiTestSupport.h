#pragma once
// What the UI libraries' tests share: one application object per test process and the table of
// the Probe theme's colours.

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace UiTestSupport {

// One application object per test process (ctest runs every test case in its own process); the
// first call names it.
inline QApplication& Application(const char* name)
{
    static int argc = 1;
    static QByteArray programName(name);
    static char* argv[] = {programName.data(), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The probe table: theme name -> RGB of its value in the Probe theme ("name #rrggbb" lines,
// '#' comments); empty when the file cannot be read, lines without a colour passed over.
inline QMap<QString, QColor> ReadProbeTable(const QString& path)
{
    QMap<QString, QColor> table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return table;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith('#') || line.isEmpty())
            continue;
        const QStringList parts = line.split(' ');
        if (parts.size() >= 2)
            table.insert(parts[0], QColor(parts[1]));
    }
    return table;
}

} // namespace UiTestSupport
