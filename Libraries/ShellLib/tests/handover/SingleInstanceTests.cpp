// The hand-over between two real processes: the helper program hullmod_handover_peer plays the
// running instance (server) or the second start (client).

#include "ShellTestSupport.h"

#include <SingleInstance.h>

#include <win32qt.h>
#include <winuser.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using Qyr::Oskel::ShellLib::Client;

namespace {

// Runs the peer as a separate process and follows it through its standard output: one "id N" line
// at the start, then for each hand-over a "received N" line followed by N argument lines. The
// sending side is a Client inside the test process, except where a test starts a second peer or
// writes to the socket itself. Output is read strictly in order, so a line left unread would be
// taken for the answer to the next hand-over. Several tests use this: a final "marker" hand-over
// shows that nothing else arrived before it.
class SingleInstanceTest : public ::testing::Test {
protected:
    HullmodTest::ScopedCoreApplication core;

    QString Peer() const { return HullmodTest::ExecutableFolder() + "/hullmod_handover_peer"; }

    // Starts the peer as server and returns its window identifier.
    std::uint64_t StartServer(QProcess& server)
    {
        // The server's error output goes straight to the test's own, so only protocol lines reach
        // ReadLine.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(Peer(), {"server"});
        EXPECT_TRUE(server.waitForStarted());
        const QString line = ReadLine(server);
        EXPECT_TRUE(line.startsWith("id ")) << line.toStdString();
        // Skips "id ", so "id 42" gives 42. Text that is not a number gives 0, and the expectation
        // above does not stop the test.
        return line.mid(3).toULongLong();
    }

    // Waits in slices of up to 100 ms until a whole line is buffered or the time is up. After a
    // timeout it returns whatever is there, possibly an empty string, so callers see a failed
    // comparison and not a hang. Trimming removes the line feed, and also blanks at either end.
    static QString ReadLine(QProcess& process, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < timeoutMs)
            process.waitForReadyRead(100);
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    // What the server printed for one hand-over: the arguments, decoded.
    static QStringList Received(QProcess& server)
    {
        const QString head = ReadLine(server);
        EXPECT_TRUE(head.startsWith("received ")) << head.toStdString();
        QStringList arguments;
        const int count = head.mid(9).toInt();
        // Each argument has a line of its own with a four-character prefix, which mid(4) drops.
        // Percent-encoding keeps blanks and line feeds inside an argument from disturbing the line
        // protocol.
        for (int i = 0; i < count; ++i)
            arguments << QUrl::fromPercentEncoding(ReadLine(server).mid(4).toLatin1());
        return arguments;
    }

    // Kills the process outright, so the server gets no chance to clean up after itself; waiting
    // afterwards makes sure it is gone before the test goes on.
    static void Stop(QProcess& server)
    {
        server.kill();
        server.waitForFinished();
    }

    // Uses a fresh Client for each call, so no state carries over from one send to the next.
    bool Send(std::uint64_t id, const QStringList& arguments)
    {
        Client client;
        client.SetServerId(id);
        return client.SendData(arguments);
    }
};

} // namespace

TEST_F(SingleInstanceTest, ArgumentsArriveAsTheyWereGiven)
{
    QProcess server;
    const std::uint64_t id = StartServer(server);
    struct Row {
        const char* name;
        QStringList sent;
        QStringList arrived;
    };
    // Sent and arrived differ in two rows: the empty argument is dropped, so three become two, and
    // a line feed inside one argument makes two of it. An empty list is still a hand-over, which
    // the server reports with a count of 0.
    const Row rows[] = {
        {"three with an empty one", {"first.exp", "", "third.exp"}, {"first.exp", "third.exp"}},
        {"none", {}, {}},
        {"options and shell syntax are data",
         {"--force-launch", "-offline", "$(touch /tmp/hullmod-pwned)", "a;b|c", "\"quoted\" 'x'"},
         {"--force-launch", "-offline", "$(touch /tmp/hullmod-pwned)", "a;b|c", "\"quoted\" 'x'"}},
        {"a line feed splits", {"one\ntwo"}, {"one", "two"}},
        {"non-ASCII", {QString::fromUtf8("Probe \xC3\x85\xC2\xB2.exp")}, {QString::fromUtf8("Probe \xC3\x85\xC2\xB2.exp")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(Send(id, row.sent));
        EXPECT_EQ(Received(server), row.arrived);
    }
    // The file would exist if a shell had expanded the "$(touch ...)" argument on its way.
    EXPECT_FALSE(QFile::exists("/tmp/hullmod-pwned"));
    Stop(server);
}

TEST_F(SingleInstanceTest, ForeignAndShortMessagesAreAnsweredZeroWithoutASignal)
{
    QProcess server;
    const std::uint64_t id = StartServer(server);
    for (const char* mode : {"upper", "short"}) {
        SCOPED_TRACE(mode);
        QProcess sender;
        // The second peer sends the message itself and prints the reply it got, so its output is
        // read only after it has finished.
        sender.start(Peer(), {"raw", QString::number(id), mode});
        ASSERT_TRUE(sender.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(sender.readAllStandardOutput()).trimmed(), "reply 0");
    }
    // Nothing was received: the next line the server prints is for this hand-over.
    EXPECT_TRUE(Send(id, {"marker"}));
    EXPECT_EQ(Received(server), QStringList{"marker"});
    Stop(server);
}

TEST_F(SingleInstanceTest, APeerThatGoesOnWritingIsAnsweredOnce)
{
    // The server's handler runs an event loop while the peer writes the same request again on
    // the same connection: the request is handed over once, and the second copy is dropped.
    QProcess server;
    const std::uint64_t id = StartServer(server);
    // Only "nested" is expected at the server: the leading identifier in braces and the closing
    // line feed are not part of the argument.
    const QString text = QUuid(0x6a1f3c52, 0x9d4e, 0x4b17, 0x8e, 0x2a, 0x5c, 0x93, 0x0f, 0x7d, 0x1b, 0x64).toString() +
                         QStringLiteral("nested\n");
    std::u16string payload(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    payload.push_back(u'\0');
    const std::uint32_t size = static_cast<std::uint32_t>(payload.size() * 2);
    // The request is an 8-byte tag, three 64-bit fields beginning with the window identifier, a
    // 32-bit byte count and the UTF-16 text with its terminator. Here the text has 38 + 7
    // characters, so with the terminator 46 units or 92 bytes, and the request has 8 + 24 + 4 + 92
    // = 128 bytes.
    std::string request("QYRCOPY1", 8);
    const std::uint64_t fields[] = {id, 0, 0};
    request.append(reinterpret_cast<const char*>(fields), sizeof(fields));
    request.append(reinterpret_cast<const char*>(&size), sizeof(size));
    request.append(reinterpret_cast<const char*>(payload.data()), size);

    const std::string path = Win32Windows::CopyDataEndpointPath(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)));
    const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test. The two later sends ignore their result, since the server may have
    // closed its end by then.
    ASSERT_EQ(::send(peer, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::usleep(100 * 1000);   // the server is inside its handler now
    (void)::send(peer, request.data(), request.size(), MSG_NOSIGNAL);
    std::int64_t answer = 0;
    EXPECT_EQ(::recv(peer, &answer, sizeof(answer), MSG_WAITALL), static_cast<ssize_t>(sizeof(answer)));
    EXPECT_EQ(answer, 1);
    (void)::send(peer, request.data(), request.size(), MSG_NOSIGNAL);
    ::close(peer);

    EXPECT_EQ(Received(server), QStringList{"nested"});
    // Nothing more was handed over: the next line the server prints is for this hand-over.
    EXPECT_TRUE(Send(id, {"marker"}));
    EXPECT_EQ(Received(server), QStringList{"marker"});
    Stop(server);
}

TEST_F(SingleInstanceTest, AVanishedServerIsAnsweredZero)
{
    QProcess server;
    const std::uint64_t id = StartServer(server);
    Stop(server);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Send(id, {"a.exp"}));
    EXPECT_FALSE(Send(0, {"a.exp"}));
    // One limit covers both sends, the one to the killed server and the one to identifier 0.
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(SingleInstanceTest, AServerThatNeverAnswersIsGivenUpAfterTheBoundedWait)
{
    // An endpoint that accepts and never answers, under an identifier of its own.
    const HWND silent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7e57000001ull));
    const std::string path = Win32Windows::CopyDataEndpointPath(silent);
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Nothing here calls accept: the kernel completes connections from the backlog, so the client
    // can connect and then gets no reply.
    ASSERT_EQ(::listen(listener, 4), 0);
    // Set in this process because the Client runs here. The lower bound of 250 ms shows that the
    // client did wait, with some room below 300, and the upper one that it gave up.
    qputenv("QYR_COPYDATA_TIMEOUT_MS", "300");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Send(reinterpret_cast<std::uintptr_t>(silent), {"a.exp"}));
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 3000);
    qunsetenv("QYR_COPYDATA_TIMEOUT_MS");
    ::close(listener);
    ::unlink(path.c_str());
}

TEST_F(SingleInstanceTest, ARecreatedWindowIsAnnouncedAndReachableUnderItsNewIdentifier)
{
    QProcess server;
    const std::uint64_t id = StartServer(server);
    EXPECT_TRUE(Send(id, {"recreate"}));
    EXPECT_EQ(Received(server), QStringList{"recreate"});
    // Destroying the old window announces (old, 0), creating the new one (0, new).
    std::uint64_t newId = 0;
    // Reads at most two "changed old new" lines. With "changed 5 0" and then "changed 0 6" the
    // third part is 0 first, so the loop goes on, and then 6 ends it.
    for (int i = 0; i < 2 && newId == 0; ++i) {
        const QStringList parts = ReadLine(server).split(' ');
        ASSERT_EQ(parts.size(), 3);
        ASSERT_EQ(parts[0], "changed");
        newId = parts[2].toULongLong();
    }
    ASSERT_NE(newId, 0u);
    ASSERT_NE(newId, id);
    EXPECT_TRUE(Send(newId, {"after"}));
    EXPECT_EQ(Received(server), QStringList{"after"});
    EXPECT_FALSE(Send(id, {"old"}));
    Stop(server);
}

TEST_F(SingleInstanceTest, ThePeerCredentialCheckTellsUsersApart)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(Win32Qt::IsPeerOfSameUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(Win32Qt::IsPeerOfSameUser(-1));
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's peer needs root to switch users";

    // A child that turns into another user connects through an abstract socket (no folder
    // permissions in the way): the check sees the other user.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char abstractName[] = "\0hullmod-peer-credentials";
    // The leading zero byte marks an abstract name, and a string copy would stop at it, hence
    // memcpy.
    std::memcpy(address.sun_path, abstractName, sizeof(abstractName));
    // Every byte within the length belongs to an abstract name, so the literal's own terminator is
    // left out: 26 bytes in the array, 25 in the name. Child and parent must use the same length.
    const socklen_t length = offsetof(sockaddr_un, sun_path) + sizeof(abstractName) - 1;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to do it. The child leaves through _exit so that it does not run the test program's exit
        // handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::_exit(::connect(s, reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : 4);
    }
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(Win32Qt::IsPeerOfSameUser(accepted));
    int status = 0;
    ::waitpid(child, &status, 0);
    // Tells a refused connection from a broken set-up: 3 means the user switch failed, 4 that the
    // connect failed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(accepted);
    ::close(listener);
}

TEST_F(SingleInstanceTest, AnotherUsersSecondStartIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    QProcess server;
    const std::uint64_t id = StartServer(server);
    QProcess intruder;
    intruder.start(Peer(), {"send-as", "65534", QString::number(id), "evil.exp"});
    ASSERT_TRUE(intruder.waitForFinished(10000));
    EXPECT_EQ(intruder.exitCode(), 1);   // sent, and answered 0
    EXPECT_TRUE(Send(id, {"marker"}));   // nothing arrived before this
    EXPECT_EQ(Received(server), QStringList{"marker"});
    Stop(server);
}
