// The other process of the single-instance tests.
//
//   hullmod_handover_peer server             a Server; prints "id <n>", then "received <count>" and
//                                            one "arg <percent-encoded>" line per argument; the
//                                            argument "recreate" re-creates its native window
//                                            (printing "changed <old> <new>"), "nested" runs an
//                                            event loop of 300 ms inside the handler (as a message
//                                            box would), "quit" ends it
//   hullmod_handover_peer send <id> [args]   Client::SendData; exit code 0 when accepted, 1 if not
//   hullmod_handover_peer raw <id> upper|short   a hand-over with the mark in upper case, or with
//                                            cbData 30; prints the reply
//   hullmod_handover_peer send-as <uid> <id> [args]   drops to that user first (needs root)

#include <SingleInstance.h>

#include <winuser.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class RecreatableServer : public Qyr::Oskel::ShellLib::Server {
public:
    void Recreate()
    {
        destroy();
        create();
    }
};

void Print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int RunServer(int argc, char** argv)
{
    QApplication app(argc, argv);
    RecreatableServer server;
    server.m_serverIdChanged.connect([](std::uint64_t oldId, std::uint64_t newId) {
        Print(QStringLiteral("changed %1 %2").arg(oldId).arg(newId));
    });
    bool recreate = false;
    server.m_dataReceived.connect([&](const QStringList& arguments) {
        Print(QStringLiteral("received %1").arg(arguments.size()));
        for (const QString& argument : arguments)
            Print(QStringLiteral("arg ") + QString::fromLatin1(QUrl::toPercentEncoding(argument)));
        if (arguments.contains(QStringLiteral("quit")))
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        if (arguments.contains(QStringLiteral("recreate")))
            recreate = true;
        if (arguments.contains(QStringLiteral("nested"))) {
            QEventLoop loop;
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
        }
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {});
    Print(QStringLiteral("id %1").arg(server.GetId()));
    QTimer* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (recreate) {
            recreate = false;
            server.Recreate();
        }
    });
    poll->start(10);
    return app.exec();
}

int SendRaw(std::uint64_t id, const std::string& mode)
{
    QString text = QUuid(0x6a1f3c52, 0x9d4e, 0x4b17, 0x8e, 0x2a, 0x5c, 0x93, 0x0f, 0x7d, 0x1b, 0x64).toString();
    if (mode == "upper")
        text = text.toUpper();
    text += QStringLiteral("a\nb\n");
    std::u16string buffer(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    buffer.push_back(u'\0');
    COPYDATASTRUCT data{0, static_cast<DWORD>(buffer.size() * 2), buffer.data()};
    if (mode == "short")
        data.cbData = 30;
    const LRESULT reply = SendMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)), WM_COPYDATA, 0,
                                       reinterpret_cast<LPARAM>(&data));
    Print(QStringLiteral("reply %1").arg(reply));
    return 0;
}

int Send(std::uint64_t id, int first, int argc, char** argv)
{
    QStringList arguments;
    for (int i = first; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Qyr::Oskel::ShellLib::Client client;
    client.SetServerId(id);
    return client.SendData(arguments) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "server")
        return RunServer(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "send")
        return Send(std::strtoull(argv[2], nullptr, 10), 3, argc, argv);
    if (argc >= 4 && std::string(argv[1]) == "raw")
        return SendRaw(std::strtoull(argv[2], nullptr, 10), argv[3]);
    if (argc >= 4 && std::string(argv[1]) == "send-as") {
        const uid_t uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
        if (setgid(uid) != 0 || setuid(uid) != 0)
            return 3;
        return Send(std::strtoull(argv[3], nullptr, 10), 4, argc, argv);
    }
    std::fprintf(stderr, "usage: hullmod_handover_peer server | send <id> [args] | raw <id> upper|short\n");
    return 2;
}
