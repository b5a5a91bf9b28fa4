#pragma once
// A stand-in control, not a feature of the instrument server: the door through which the
// algorithm-server stand-in's auto-tune module reaches the simulated energy filter. A ZeroMQ REP
// socket on an ipc:// address in the per-user runtime folder (0700), never TCP, served by a thread
// of its own while the object lives. Requests and replies are JSON (see the README): read the
// filter's state, set the zero-loss calibration or a multipole (ranges enforced as through the
// object model), acquire a spectrum. Every change goes through the server's one state, so the
// object model reads it back.

#include <memory>
#include <string>

namespace Qyr::InstrumentServer {

class AccessPoint {
public:
    // The variable that hands the address to the algorithm server (set it before the server starts).
    static constexpr const char* AddressVariable = "QYR_INSTRUMENT_ACCESS_POINT";

    // Opens the socket; throws std::runtime_error when it cannot.
    AccessPoint();
    ~AccessPoint();
    AccessPoint(const AccessPoint&) = delete;
    AccessPoint& operator=(const AccessPoint&) = delete;

    const std::string& Address() const;
    // Sets AddressVariable in this process's environment, which child processes inherit.
    void Publish() const;
    // Serves one request text and returns the reply text (what the socket's thread does).
    static std::string Handle(const std::string& request);

private:
    struct Part;
    std::unique_ptr<Part> d;
};

// The peak width the filter's spectrum has now (eV): the base width widened by the focusing
// multipoles' distances from their optima.
double EnergyFilterPeakFwhm();

} // namespace Qyr::InstrumentServer
