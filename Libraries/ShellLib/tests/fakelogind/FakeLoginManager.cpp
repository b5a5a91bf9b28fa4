// A stand-in for the login manager on a private bus, for the power-broadcast test:
//   hullmod_fake_logind <bus address>
// owns "org.freedesktop.login1", answers Inhibit with one end of a pipe (printing "inhibited"),
// prints "released" when the inhibitor's holder closes it, and on the standard input line
// "sleep" / "wake" emits PrepareForSleep(true / false).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace FakeLogind {

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString&, const QString&, const QString&, const QString& mode)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        // Our end is the reading one: it sees the end of file once every copy of theirs is closed.
        auto* watch = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, [watch, fd = ends[0]] {
            watch->setEnabled(false);
            ::close(fd);
            Say("released");
            watch->deleteLater();
        });
        QDBusUnixFileDescriptor handed(ends[1]);   // duplicates it
        ::close(ends[1]);
        Say(mode == "delay" ? "inhibited" : "inhibited other");
        return handed;
    }

signals:
    void PrepareForSleep(bool start);
};

} // namespace FakeLogind

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[1]), "fake-logind");
    FakeLogind::Manager manager;
    if (!bus.isConnected() || !bus.registerObject("/org/freedesktop/login1", &manager,
                                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService("org.freedesktop.login1"))
        return 3;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            QCoreApplication::quit();
            return;
        }
        if (line == "sleep")
            emit manager.PrepareForSleep(true);
        else if (line == "wake")
            emit manager.PrepareForSleep(false);
    });
    FakeLogind::Say("ready");
    return app.exec();
}

#include "FakeLoginManager.moc"
