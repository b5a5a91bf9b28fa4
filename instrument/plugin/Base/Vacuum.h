#pragma once
// The vacuum system facade and its parts: the gauge collection, the gauges with their pressure
// events, the buffer cycle and the cryo cycle.

#include "Core/CallPattern.h"
#include "Core/ComEventSink.h"
#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/Vacuum.h"

#include <Keelson/MtaComPtr.h>
#include <RaskVacuumLib/RaskVacuumLib.h>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

namespace VacuumLib = Qyr::Tem::Rask4::Com::RaskVacuumLib;

// The gauge's event sink: the integer event (1) and the pressure event (2).
class GaugeComEventHandler : public ComEventHandler<VacuumLib::IGaugeEvents, void(int), void(double)> {
public:
    HRESULT StateChanged(std::int32_t state) override;
    HRESULT PressureChanged(double pressure) override;
};

class Gauge final : public IGauge {
public:
    // Advised for pressure events from here to the destructor; a missing gauge interface is "Not
    // Supported", a missing connection point "Event interface not supported".
    explicit Gauge(IUnknown* server);
    ~Gauge() override;

    std::wstring GetName() override;
    GaugeState GetState() override;
    double GetPressure() override;
    Subscription SubscribePressureChanged(std::function<void(double)> handler) override;

private:
    MtaComPtr<IUnknown> m_server;
    boost::signals2::signal<void(double)> m_pressureChanged;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<GaugeComEventHandler>* m_sink = nullptr;
};

class GaugeCollection final : public IGaugeCollection {
public:
    // Reads every gauge of the server's collection on the apartment; a negative count fails.
    explicit GaugeCollection(IUnknown* server);
    ~GaugeCollection() override;

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, Count()); }
    IGauge& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<IGauge>> m_gauges;
};

class BufferCycle final : public IBufferCycle {
public:
    explicit BufferCycle(IUnknown* server);
    ~BufferCycle() override;
    BufferCycleState GetState() override;
    void Run() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class CryoCycle final : public ICryoCycle {
public:
    explicit CryoCycle(IUnknown* server);
    ~CryoCycle() override;
    CryoCycleState GetState() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class Vacuum final : public IVacuum {
public:
    // The settling-time manager is the instrument's unless one is given.
    explicit Vacuum(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    ~Vacuum() override;

    VacuumState GetState() override;
    ColumnValvesState GetColumnValveState() override;
    IGaugeCollection& GetGauges() override;
    void OpenColumnValves() override;
    void CloseColumnValves() override;
    bool IsBufferCycleSupported() override;
    IBufferCycle& GetBufferCycle() override;
    void Evacuate() override;
    bool IsCryoCycleSupported() override;
    std::shared_ptr<ICryoCycle> GetCryoCycle() override;

private:
    void Record(const char* operation);

    MtaComPtr<IUnknown> m_server;
    OnceCache<GaugeCollection> m_gauges;
    OnceCache<BufferCycle> m_bufferCycle;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

} // namespace Qyr::Tem::Kelvo::Base
