#pragma once
// Hand-over of a second start's command line to the running instance: the Server, an invisible
// native window of the running instance, receives WM_COPYDATA messages marked with a fixed
// identifier; the Client of the starting instance sends its arguments to the server's window.
// Only processes of the same user reach the server (see the Win32 stand-in's README).

#include "ShellLibExport.h"

#include <fastsignals/signal.h>

#include <QObject>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <cstdint>

namespace Qyr::Oskel::ShellLib {

// Base of both ends: the message mark, the same constant in every build.
class SHELLLIB_EXPORT IDataExchanger {
public:
    IDataExchanger();
    IDataExchanger(const IDataExchanger& other);
    virtual ~IDataExchanger();

protected:
    QUuid m_mark;
};

class SHELLLIB_EXPORT IServer : public IDataExchanger {
public:
    ~IServer() override;
    // The current native window identifier.
    virtual std::uint64_t GetId() const = 0;

    // (old identifier, new identifier): the native window was re-created.
    fastsignals::signal<void(std::uint64_t, std::uint64_t)> m_serverIdChanged;
    // A marked command line arrived; slots run on the UI thread while the sender waits.
    fastsignals::signal<void(const QStringList&)> m_dataReceived;
};

class SHELLLIB_EXPORT IClient : public IDataExchanger {
public:
    ~IClient() override;
    // True when the server accepted the arguments.
    virtual bool SendData(const QStringList& arguments) const = 0;
    virtual void SetServerId(const std::uint64_t& id) = 0;
};

} // namespace Qyr::Oskel::ShellLib

Q_DECLARE_INTERFACE(Qyr::Oskel::ShellLib::IServer, "IServer")
Q_DECLARE_INTERFACE(Qyr::Oskel::ShellLib::IClient, "IClient")

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT Server : public QWidget, public IServer {
    Q_OBJECT
    Q_INTERFACES(Qyr::Oskel::ShellLib::IServer)

public:
    // Makes the native window at once (never shown) and opens its copy-data endpoint; when
    // another process of the user holds an endpoint under the same identifier, the window is
    // made anew until its identifier is free.
    explicit Server(QWidget* parent = nullptr);
    ~Server() override;
    std::uint64_t GetId() const override;

protected slots:
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    bool event(QEvent* ev) override;

private:
    std::uint64_t m_id = 0;
    bool m_endpointOpen = false;
    int m_recreations = 0;
};

class SHELLLIB_EXPORT Client : public QObject, public IClient {
    Q_OBJECT
    Q_INTERFACES(Qyr::Oskel::ShellLib::IClient)

public:
    Client();
    ~Client() override;
    bool SendData(const QStringList& arguments) const override;
    void SetServerId(const std::uint64_t& id) override;

private:
    std::uint64_t m_serverId = 0;
};

} // namespace Qyr::Oskel::ShellLib
