#pragma once
// A small HTTPS server on 127.0.0.1 for tests and demonstrations: answers GET requests from a
// table of routes, counts them, and can stall, send slowly, cut a body short or redirect. Its certificate
// authority and certificate are made for the run with the openssl tool. It serves on the thread
// that created it, so that thread must run an event loop (a waiting download's local loop does).

#include <QByteArray>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QSslSocket;

namespace LoopbackTesting {

struct Route {
    int status = 200;
    QByteArray body;
    // The Content-Length announced; -1 announces the body's length. A longer announcement with the
    // connection closed after the body makes a truncated transfer.
    qint64 announcedLength = -1;
    bool stall = false;       // read the request, never answer
    QByteArray location;      // sent as Location (for redirects)
    // A slow link: the body goes `chunkBytes` at a time, one chunk every `chunkIntervalMs`
    // (0: all at once).
    int chunkBytes = 0;
    int chunkIntervalMs = 0;
};

// Writes "ca.pem", "ca.key", "server.pem" and "server.key" into the folder: a certificate
// authority and a certificate for IP address 127.0.0.1 that it signed. False (with the tool's
// output in `error`) when the tool fails.
bool MakeCertificates(const QString& folder, QString* error);

class LoopbackHttpsServer : public QTcpServer {
    Q_OBJECT
public:
    // Serves with the certificate and key of a folder written by MakeCertificates.
    explicit LoopbackHttpsServer(const QString& certificateFolder, QObject* parent = nullptr);

    bool Start();   // listens on 127.0.0.1, on a free port
    QString Url(const QString& path) const;   // "https://127.0.0.1:<port><path>"
    QByteArray AuthorityPem() const { return m_authorityPem; }

    void SetRoute(const QString& path, const Route& route);
    int RequestCount(const QString& path) const { return m_requests.value(path); }
    int TotalRequests() const;
    // The bytes of answers (heads and bodies) the sockets have written so far.
    qint64 BytesSent() const { return m_bytesSent; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void Answer(QSslSocket* socket);

    QSslCertificate m_certificate;
    QSslKey m_key;
    QByteArray m_authorityPem;
    QMap<QString, Route> m_routes;
    QMap<QString, int> m_requests;
    qint64 m_bytesSent = 0;
};

} // namespace LoopbackTesting
