// A copy-data request between processes as the single-instance endpoint receives it: the bytes
// arrive in pieces (the first input byte sets the piece size) at the Win32 stand-in's request
// reader, and a complete request is handed, as WM_COPYDATA, to the shell's single-instance
// server, which decodes the hand-over. The reader must report a request complete at most once,
// keep no more than the request announces and ignore what follows; the server answers 0 or 1.

#include "FuzzSupport.h"

#include <SingleInstance.h>
#include <copydata_request.h>
#include <winuser.h>

#include <QApplication>

#include <cstdlib>

namespace CopyDataRequestFuzz {

class ProbeServer : public Qyr::Oskel::ShellLib::Server {
public:
    bool Deliver(MSG& message, long& result) { return nativeEvent(QByteArrayLiteral("windows_generic_MSG"), &message, &result); }
};

ProbeServer& Server()
{
    static ProbeServer* server = new ProbeServer;   // kept to the end of the process with the application
    return *server;
}

} // namespace CopyDataRequestFuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Kept to the end of the process: destroying it at exit among the fuzzer's statics would
    // report the platform plug-in's screens as leaks.
    static QApplication* application = new QApplication(*argc, *argv);
    (void)application;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Status = Win32Windows::CopyDataRequestReader::Status;
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    Win32Windows::CopyDataRequestReader reader;
    int reports = 0;
    bool complete = false;
    while (left > 0) {
        const std::size_t count = left < piece ? left : piece;
        const Status status = reader.Append(bytes, count);
        if (status == Status::Complete || status == Status::Malformed) {
            ++reports;
            complete = status == Status::Complete;
        }
        bytes += count;
        left -= count;
    }
    if (reports > 1)
        std::abort();   // one request was reported twice
    if (!complete)
        return 0;
    if (reader.PayloadSize() > Win32Windows::MaxCopyDataBytes ||
        Win32Windows::CopyDataRequestReader::HeaderBytes + reader.PayloadSize() > size - 1)
        std::abort();   // more than the request announced, or more than arrived
    COPYDATASTRUCT request{static_cast<ULONG_PTR>(reader.DwData()), reader.PayloadSize(), reader.Payload()};
    MSG message{nullptr, WM_COPYDATA, static_cast<WPARAM>(reader.WParam()), reinterpret_cast<LPARAM>(&request), 0, {0, 0}};
    long result = -1;
    CopyDataRequestFuzz::Server().Deliver(message, result);
    if (result != 0 && result != 1)
        std::abort();
    return 0;
}
