// Copy-data endpoints of widgets: a QLocalServer per native window identifier, in the per-user
// runtime folder, whose connections bring one WM_COPYDATA message each (see SendMessageW in the
// stand-in for the request's layout).

#include "win32qt.h"

#include <copydata_request.h>

#include <winuser.h>

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Win32QtDetail {

// Calls the protected QWidget::nativeEvent the way the toolkit does for a native message.
struct NativeEventAccess : QWidget {
    // The pointer to member must be named through the derived class, because protected access is
    // refused through QWidget itself. Its type is still a QWidget member, so it applies to any
    // widget, and the virtual call reaches that widget's own override.
    static bool Call(QWidget* widget, const QByteArray& type, void* message, long* result)
    {
        return (widget->*(&NativeEventAccess::nativeEvent))(type, message, result);
    }
};

// A child object of the widget, so it goes when the widget does. It is looked up by object name,
// and that name must stay unique to this class because the lookup casts without a check.
class CopyDataEndpoint : public QObject {
public:
    explicit CopyDataEndpoint(QWidget* widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(QStringLiteral("qyr_copydata_endpoint"));
    }

    ~CopyDataEndpoint() override { Close(); }

    bool Open(HWND window)
    {
        // The old lock has to go first: flock belongs to the open file description, so reopening
        // the same path would collide with this object's own lock. A failed Open therefore leaves
        // the endpoint closed.
        Close();
        const QString path = QString::fromStdString(Win32Windows::CopyDataEndpointPath(window));
        if (path.isEmpty())
            return false;
        // The endpoint belongs to whoever holds the lock beside it, for as long as that process
        // lives: a live owner is never taken over (Qt's listen would replace its socket file).
        const QByteArray lockPath = (path + QStringLiteral(".lock")).toLocal8Bit();
        // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the
        // lock on; O_NOFOLLOW refuses a symbolic link as the lock file.
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0)
            return false;
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            qWarning() << "copy-data endpoint" << path << "is held by another process";
            return false;
        }
        // Only right after the lock is held; earlier, this could delete the socket file of a live
        // owner.
        QLocalServer::removeServer(path);   // left by a process that ended
        auto server = std::make_unique<QLocalServer>();
        // Set before listen, since the access rights are applied when the socket is created.
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(path)) {
            ::close(lock);
            return false;
        }
        // From here Close() releases the lock; the failure paths above had to close it themselves.
        m_lock = lock;
        m_server = server.release();
        m_server->setParent(this);
        m_window = window;
        QObject::connect(m_server, &QLocalServer::newConnection, this, [this] { Accept(); });
        // The handler holds a guarded pointer, which turns null when the widget is destroyed, and
        // then answers 0.
        QPointer<QWidget> widget = m_widget;
        Win32Windows::RegisterForeignWindow(window, [widget](HWND h, UINT message, WPARAM w, LPARAM l) -> LRESULT {
            if (!widget)
                return 0;
            MSG msg{h, message, w, l, 0, {0, 0}};
            long result = 0;
            if (NativeEventAccess::Call(widget, QByteArrayLiteral("windows_generic_MSG"), &msg, &result))
                return static_cast<LRESULT>(result);
            // The widget did not handle the message, so the default procedure supplies the answer.
            return DefWindowProcW(h, message, w, l);
        });
        return true;
    }

private:
    // Undoes Open in reverse and may run repeatedly. The lock is released last, so no other
    // process can claim the path while this server still listens on it.
    void Close()
    {
        if (m_window) {
            Win32Windows::UnregisterForeignWindow(m_window);
            m_window = nullptr;
        }
        delete m_server;
        m_server = nullptr;
        if (m_lock >= 0) {
            ::close(m_lock);
            m_lock = -1;
        }
    }

    void Accept()
    {
        // Drains the queue until it returns null, so connections that arrived together are all
        // taken.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            if (!Win32Qt::IsPeerOfSameUser(static_cast<int>(socket->socketDescriptor()))) {
                socket->abort();   // another user's process: closed unread
                socket->deleteLater();
                continue;
            }
            // Collects the bytes of one connection. The lambdas share it as a raw pointer, and it
            // is freed when the socket is destroyed.
            auto* request = new Win32Windows::CopyDataRequestReader();
            auto* timer = new QTimer(socket);
            timer->setSingleShot(true);
            // A peer that never completes its request is cut off; abort leads to disconnected,
            // which schedules the socket's deletion and with it the timer's.
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
            timer->start(Win32Windows::CopyDataTimeoutMilliseconds());
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, request, timer] {
                const QByteArray bytes = socket->readAll();
                using Status = Win32Windows::CopyDataRequestReader::Status;
                const Status status = request->Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                // One answer per connection: what the peer writes after it is read and dropped.
                if (status == Status::NeedMore || status == Status::Finished)
                    return;
                timer->stop();
                std::int64_t answer = 0;
                // A malformed request, or one that arrives with no window open, is answered with
                // 0.
                if (status == Status::Complete && m_window) {
                    // The payload points into the request's own buffer, so a receiver must copy
                    // what it wants to keep beyond the call.
                    COPYDATASTRUCT data{static_cast<ULONG_PTR>(request->DwData()), request->PayloadSize(),
                                        request->Payload()};
                    answer = SendMessageW(m_window, WM_COPYDATA, static_cast<WPARAM>(request->WParam()),
                                          reinterpret_cast<LPARAM>(&data));
                }
                if (socket->state() == QLocalSocket::ConnectedState) {
                    socket->write(reinterpret_cast<const char*>(&answer), sizeof(answer));
                    socket->flush();
                    // Closes only after pending bytes are written, so the answer is not lost.
                    socket->disconnectFromServer();
                }
            });
        }
    }

    QWidget* m_widget;
    QLocalServer* m_server = nullptr;
    HWND m_window = nullptr;
    int m_lock = -1;
};

} // namespace Win32QtDetail

namespace Win32Qt {

bool OpenCopyDataEndpoint(QWidget* widget)
{
    if (!widget)
        return false;
    auto* endpoint = static_cast<Win32QtDetail::CopyDataEndpoint*>(
        widget->findChild<QObject*>(QStringLiteral("qyr_copydata_endpoint"), Qt::FindDirectChildrenOnly));
    if (!endpoint)
        endpoint = new Win32QtDetail::CopyDataEndpoint(widget);
    // winId() creates the native window if the widget has none yet, so the endpoint always gets a
    // real identifier.
    return endpoint->Open(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(widget->winId())));
}

void CloseCopyDataEndpoint(QWidget* widget)
{
    if (!widget)
        return;
    // Deleting null does nothing; otherwise the destructor closes the endpoint and the object
    // leaves the widget's child list.
    delete widget->findChild<QObject*>(QStringLiteral("qyr_copydata_endpoint"), Qt::FindDirectChildrenOnly);
}

bool IsPeerOfSameUser(int socketDescriptor)
{
    if (socketDescriptor < 0)
        return false;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace Win32Qt
