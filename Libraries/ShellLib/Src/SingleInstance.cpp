#include "SingleInstance.h"

#include <win32qt.h>
#include <winuser.h>

#include <QEvent>

#include <vector>

namespace Qyr::Oskel::ShellLib {

namespace SingleInstanceDetail {
// The fixed mark of the hand-over messages (its text form is 38 characters, lower case).
const QUuid HandOverMark(0x6a1f3c52, 0x9d4e, 0x4b17, 0x8e, 0x2a, 0x5c, 0x93, 0x0f, 0x7d, 0x1b, 0x64);
constexpr DWORD MinimumHandOverBytes = 32;
constexpr int MaximumRecreations = 64;
} // namespace SingleInstanceDetail

IDataExchanger::IDataExchanger() : m_mark(SingleInstanceDetail::HandOverMark) {}
IDataExchanger::IDataExchanger(const IDataExchanger& other) = default;
IDataExchanger::~IDataExchanger() = default;
IServer::~IServer() = default;
IClient::~IClient() = default;

Server::Server(QWidget* parent) : QWidget(parent, Qt::WindowFlags())
{
    m_id = static_cast<std::uint64_t>(winId());
    m_endpointOpen = Win32Qt::OpenCopyDataEndpoint(this);
    // Window identifiers repeat across processes under some platforms (the offscreen one counts
    // from 1 in each process), and a live process's endpoint is never taken over: make new
    // native windows until one has an identifier of its own.
    while (!m_endpointOpen && m_recreations < SingleInstanceDetail::MaximumRecreations) {
        ++m_recreations;
        destroy();
        create();
    }
}

Server::~Server() = default;

std::uint64_t Server::GetId() const
{
    return static_cast<std::uint64_t>(internalWinId());
}

bool Server::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    if (eventType != "windows_generic_MSG" || !message)
        return QWidget::nativeEvent(eventType, message, result);
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_COPYDATA)
        return false;
    *result = 0;
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
    if (!data || data->cbData < SingleInstanceDetail::MinimumHandOverBytes || !data->lpData)
        return true;
    const auto* units = static_cast<const char16_t*>(data->lpData);
    const std::size_t available = data->cbData / 2;
    std::size_t length = 0;
    while (length < available && units[length] != u'\0')
        ++length;
    const QString text = QString::fromUtf16(units, static_cast<int>(length));
    const QString mark = m_mark.toString();
    if (!text.startsWith(mark, Qt::CaseSensitive))
        return true;
    const QStringList arguments = text.mid(mark.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    m_dataReceived(arguments);
    *result = 1;
    return true;
}

bool Server::event(QEvent* ev)
{
    if (ev->type() == QEvent::WinIdChange) {
        // internalWinId: asking winId() here would make a native window while one is destroyed.
        const std::uint64_t newId = static_cast<std::uint64_t>(internalWinId());
        const std::uint64_t oldId = m_id;
        if (newId == oldId)
            return true;   // announced again without a change
        m_id = newId;
        if (newId) {
            m_endpointOpen = Win32Qt::OpenCopyDataEndpoint(this);
            if (!m_endpointOpen && m_recreations < SingleInstanceDetail::MaximumRecreations) {
                // Not from inside this event: the window is being made right now.
                ++m_recreations;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!m_endpointOpen) {
                            destroy();
                            create();
                        }
                    },
                    Qt::QueuedConnection);
            }
        } else {
            Win32Qt::CloseCopyDataEndpoint(this);
            m_endpointOpen = false;
        }
        m_serverIdChanged(oldId, newId);
        return true;
    }
    return QWidget::event(ev);
}

Client::Client() = default;
Client::~Client() = default;

void Client::SetServerId(const std::uint64_t& id)
{
    m_serverId = id;
}

bool Client::SendData(const QStringList& arguments) const
{
    QString text = m_mark.toString();
    for (const QString& argument : arguments) {
        text += argument;
        text += QLatin1Char('\n');
    }
    std::vector<char16_t> buffer(reinterpret_cast<const char16_t*>(text.utf16()),
                                 reinterpret_cast<const char16_t*>(text.utf16()) + text.size());
    buffer.push_back(u'\0');
    COPYDATASTRUCT data{0, static_cast<DWORD>(buffer.size() * 2), buffer.data()};
    const LRESULT reply = SendMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(m_serverId)), WM_COPYDATA, 0,
                                       reinterpret_cast<LPARAM>(&data));
    return reply == 1;
}

} // namespace Qyr::Oskel::ShellLib
