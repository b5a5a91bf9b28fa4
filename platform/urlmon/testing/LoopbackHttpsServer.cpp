/*
 * Runs the openssl tool to produce a short-lived authority and server certificate, then serves
 * canned answers over TLS with them. The folder ties the two halves together: MakeCertificates
 * must have filled it before a LoopbackHttpsServer is constructed on it, and Start has to succeed
 * before Url gives a usable port. Each accepted connection becomes a QSslSocket whose readyRead
 * signal drives Answer, which counts the request, looks up its route and closes the connection
 * after the answer unless the route stalls.
 */
#include "LoopbackHttpsServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace LoopbackTesting {

namespace {

// Blocks the calling thread until the tool ends, for up to 60 seconds. A tool that cannot start,
// times out, crashes or exits with a nonzero code gives false; `error` may be null.
bool RunOpenssl(const QString& folder, const QStringList& arguments, QString* error)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    // Puts the tool's stderr into the same stream, so readAll below picks up its diagnostics too.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("openssl"), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                     QString::fromLocal8Bit(tool.readAll()) + tool.errorString();
        return false;
    }
    return true;
}

// An unreadable file gives an empty array, which the constructor turns into a null certificate or
// key that Start rejects.
QByteArray ReadWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool MakeCertificates(const QString& folder, QString* error)
{
    // -nodes leaves the keys unencrypted, so the tool asks for no passphrase and the constructor
    // can load server.key without one. The key type must stay in step with QSsl::Ec there.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile extensions(QDir(folder).filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") < 0) {
        if (error)
            *error = QStringLiteral("cannot write ") + extensions.fileName();
        return false;
    }
    extensions.close();
    // The order matters: the last step signs server.csr with ca.pem and ca.key from the first two.
    // The && chain stops at the first failure, so `error` describes that step.
    return RunOpenssl(folder,
                      QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                          QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                      QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                      QStringLiteral("-subj"), QStringLiteral("/CN=Loopback test authority")},
                      error) &&
           RunOpenssl(folder,
                      QStringList{QStringLiteral("req")} + ecKey +
                          QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                      QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                      error) &&
           RunOpenssl(folder,
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                       QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                      error);
}

LoopbackHttpsServer::LoopbackHttpsServer(const QString& certificateFolder, QObject* parent) : QTcpServer(parent)
{
    const QDir folder(certificateFolder);
    m_certificate = QSslCertificate(ReadWhole(folder.filePath(QStringLiteral("server.pem"))), QSsl::Pem);
    m_key = QSslKey(ReadWhole(folder.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    m_authorityPem = ReadWhole(folder.filePath(QStringLiteral("ca.pem")));
}

bool LoopbackHttpsServer::Start()
{
    // Port 0 lets the system pick a free port, so several servers can run side by side.
    return !m_certificate.isNull() && !m_key.isNull() && listen(QHostAddress::LocalHost, 0);
}

QString LoopbackHttpsServer::Url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void LoopbackHttpsServer::SetRoute(const QString& path, const Route& route)
{
    m_routes[path] = route;
}

int LoopbackHttpsServer::TotalRequests() const
{
    int total = 0;
    for (const int count : m_requests)
        total += count;
    return total;
}

void LoopbackHttpsServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The certificate, key and signal connections are all in place before startServerEncryption
    // begins the handshake.
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { Answer(socket); });
    connect(socket, &QSslSocket::bytesWritten, this, [this](qint64 written) { m_bytesSent += written; });
    // Deletion is deferred because the socket is still emitting this signal.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses the certificate ends the handshake; drop the connection.
    connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), socket, [socket] { socket->abort(); });
    socket->startServerEncryption();
}

void LoopbackHttpsServer::Answer(QSslSocket* socket)
{
    // A request may arrive in pieces, so what has come so far is kept in a property of the socket
    // until the blank line ending the headers appears.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    // Cleared so that later data on this connection does not count the same request again.
    socket->setProperty("request", QByteArray());
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine[1]) : QString();
    // Counted before the route lookup, so unknown paths and stalled requests count as well.
    ++m_requests[path];
    const auto found = m_routes.constFind(path);
    const Route route = found != m_routes.constEnd() ? *found : Route{404, QByteArrayLiteral("Not found"), -1, false, {}};
    if (route.stall)
        return;
    // With the body "half", -1 announces 4 bytes; an announcedLength of 100 makes the client
    // expect 96 bytes that never come.
    const qint64 announced = route.announcedLength >= 0 ? route.announcedLength : route.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
    head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    head += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!route.location.isEmpty())
        head += "Location: " + route.location + "\r\n";
    head += "\r\n";
    if (route.chunkBytes <= 0 || route.body.isEmpty()) {
        socket->write(head + route.body);
        // Pending data is still written before the connection closes.
        socket->disconnectFromHost();
        return;
    }
    socket->write(head);
    auto* pace = new QTimer(socket);   // goes with the socket, also when the client leaves early
    // Shared because the lambda's own copies are const, while the offset must advance from tick to
    // tick.
    auto sent = std::make_shared<int>(0);
    connect(pace, &QTimer::timeout, socket, [socket, pace, sent, body = route.body, chunk = route.chunkBytes] {
        // mid shortens the last piece: a 10-byte body with chunks of 4 goes out as 4, 4 and 2
        // bytes, and the offset ends at 12, which stops the timer.
        socket->write(body.mid(*sent, chunk));
        *sent += chunk;
        if (*sent >= body.size()) {
            pace->stop();
            socket->disconnectFromHost();
        }
    });
    pace->start(route.chunkIntervalMs);
}

} // namespace LoopbackTesting
