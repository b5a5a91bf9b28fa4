#pragma once
// Controls of the download stand-in that have no counterpart in the platform's own calls.

#include <QByteArray>
#include <QThread>

#include <chrono>

namespace UrlmonStandIn {

// Aborts the downloads in progress on `thread` (every thread when null); they return E_ABORT.
// Any thread may call it; it does not wait.
void AbortDownloads(QThread* thread = nullptr);

// A download fails with INET_E_CONNECTION_TIMEOUT when no byte arrives for this long: the
// environment variable QYR_URLMON_TIMEOUT_MS (milliseconds), else 30 seconds, unless set here.
void SetDownloadTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds DownloadTimeout();

namespace Testing {
// Trusts one more certificate authority (PEM) in this process, beside the system's store. For
// tests and demonstrations against a local server; the product never calls it.
bool TrustCertificateAuthority(const QByteArray& pem);
} // namespace Testing

} // namespace UrlmonStandIn
