/*
 * Builds the plug-in's optics facades on top of the simulated server's COM objects and observes
 * what they do. A helper walks from a new server connection through instrument and column to the
 * object a test needs, and the fixture's factories wrap that object in a facade. What a facade
 * does can then be seen from two sides: the operation keys it reports to the shared time manager,
 * and the server calls recorded around a piece of work. The server must be installed first, which
 * the base fixture's SetUp does by default.
 */
#pragma once
// The optics tests: the simulated server's optics objects as facades, a settling-time manager
// that records the keys it is given, and the log read back.

#include "PluginTestSupport.h"

#include "Base/DcDeflectors.h"
#include "Base/OpticsAlignments.h"
#include "Base/SourceService.h"
#include "LatencyLib/Records.h"

#include <InstrumentServer/OpticsObjects.h>
#include <Keelson/MultiThreadedApartment.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskDeflectors.h>
#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskOpticsLib.h>
#include <Kelvo/KelvoExceptions.h>

#include <functional>
#include <mutex>
#include <string>

namespace OrreryTest {

// Only the operation name is kept; the remaining overrides are inert, so a facade can be given
// this manager without any latency configuration.
class RecordingTimeManager final : public Qyr::Tem::Kelvo::LatencyLib::ITimeManager {
public:
    void AddMicroscopeOperation(const std::unique_ptr<Qyr::Tem::Kelvo::LatencyLib::IMicroscopeOperationRecord>& record) override
    {
        // The lock lets a facade report from one thread while the test takes the keys on another.
        // The name is stored as a string of the list's own, so it outlives the record. Both the
        // record and its operation id must be non-null.
        std::lock_guard lock(m_mutex);
        m_keys.push_back(record->GetOperationId()->GetName());
    }
    std::unique_ptr<Qyr::Tem::Kelvo::LatencyLib::IProbeTimeData>
    ComputeProbeTime(const std::unique_ptr<Qyr::Tem::Kelvo::LatencyLib::IAcquisitionOperationRecord>&) override
    {
        // No probe time is computed, so callers get an empty pointer.
        return nullptr;
    }
    void LoadConfiguration(const std::wstring&) override {}
    void AddState(const std::wstring&) override {}
    void RemoveState(const std::wstring&) override {}
    Qyr::Tem::Kelvo::LatencyLib::State GetStates() override { return {}; }

    std::vector<std::wstring> TakeKeys()
    {
        std::lock_guard lock(m_mutex);
        // Hands over the keys in order of arrival and leaves the list empty. After reports A and B
        // the first call returns {A, B} and a second returns {}. Calling it just before the work
        // under test discards the keys of the setup.
        return std::exchange(m_keys, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_keys;
};

// Takes over the reference a server factory function hands out.
inline ATL::CComPtr<IUnknown> Adopt(IUnknown* object)
{
    ATL::CComPtr<IUnknown> held;
    // Attach takes the reference without an AddRef; constructing the CComPtr from the raw pointer
    // would add a second one and leak the object. The caller must not release the pointer
    // afterwards.
    held.Attach(object);
    return held;
}

// The server's optics object, reached on the plug-in's apartment as the column reaches it.
inline ATL::CComPtr<IUnknown> ServerOptics()
{
    return ::MultiThreadedApartment::GetInstance()->Invoke([] {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                            __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
        // Each object is queried for the interface that yields the next, so the order is fixed.
        // These locals and the connection are released when the lambda ends, and only the returned
        // optics reference survives. A failed step throws here, whereas the fixture's static
        // helpers record a test failure and return null.
        ATL::CComPtr<IUnknown> instrument, column, optics;
        Qyr::ThrowIfFailed(connection->Connect());
        Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
        Qyr::ThrowIfFailed(Qyr::Tem::Kelvo::Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetColumn(&column));
        Qyr::ThrowIfFailed(Qyr::Tem::Kelvo::Base::RequireAs<Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumnAccess>(column)->GetOptics(&optics));
        return optics;
    });
}

// The text of the KelvoException `work` raises, or "(no exception)".
inline std::string KelvoTextOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Qyr::Tem::Kelvo::KelvoException& error) {
        // Other exception types pass through to the test, so a match confirms the type as well as
        // the text; TextOf accepts any std::exception.
        return error.what();
    }
    return "(no exception)";
}

// Each factory call makes a new facade on a freshly fetched server object. GoogleTest builds a new
// fixture for each test, so keys never carry over from one test to the next.
class OpticsFixture : public ServerFixture {
protected:
    std::shared_ptr<Qyr::Tem::Kelvo::Base::OpticsAlignments> MakeAlignments()
    {
        // The temporary from Adopt lives until the end of the full expression, so the raw pointer
        // stays valid throughout the constructor. The deflector and source factories rely on the
        // same rule.
        return std::make_shared<Qyr::Tem::Kelvo::Base::OpticsAlignments>(Adopt(Qyr::InstrumentServer::NewOpticsAlignments()).p, m_latency);
    }
    std::shared_ptr<Qyr::Tem::Kelvo::Base::ImageDcDeflector> MakeImageDeflector()
    {
        // If the deflector cannot be reached, the failure is already recorded and the facade is
        // constructed with a null pointer.
        return std::make_shared<Qyr::Tem::Kelvo::Base::ImageDcDeflector>(ServerDeflector(2).p, m_latency);
    }
    std::shared_ptr<Qyr::Tem::Kelvo::Base::GunDcDeflector> MakeGunDeflector()
    {
        return std::make_shared<Qyr::Tem::Kelvo::Base::GunDcDeflector>(ServerDeflector(1).p, m_latency);
    }
    // The service of the server's gun object (kind "Source"), reached as the column hands it out.
    std::shared_ptr<Qyr::Tem::Kelvo::Base::SourceService> MakeSourceService()
    {
        // This facade is given no time manager, unlike the other three.
        return std::make_shared<Qyr::Tem::Kelvo::Base::SourceService>(ServerGun().p);
    }
    // The server's deflector collection (kind "DeflectorCollection"), from the optics' operations
    // revision, on the plug-in's apartment as the optics reaches it.
    static ATL::CComPtr<IUnknown> ServerDeflectorCollection()
    {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
        // Declared outside the lambda and filled by reference; Invoke has finished the work by the
        // time it returns, so the result can be checked below.
        ATL::CComPtr<IUnknown> collection;
        ::MultiThreadedApartment::GetInstance()->Invoke([&] {
            ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
            ATL::CComPtr<IUnknown> instrument, column, optics;
            ATL::CComPtr<InstrumentLib::IInstrument> typedInstrument;
            ATL::CComPtr<OpticsLib::IColumnAccess> access;
            ATL::CComPtr<OpticsLib::IOpticsOperations> operations;
            // The chain stops at the first failure, so no later step uses a pointer that was not
            // filled: if GetColumn fails, GetOptics is not called. The Release then makes the
            // result null whatever the failing call left in it.
            if (FAILED(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                                        reinterpret_cast<void**>(&connection))) ||
                FAILED(connection->Connect()) || FAILED(connection->GetInstrument(&instrument)) ||
                FAILED(instrument->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&typedInstrument))) ||
                FAILED(typedInstrument->GetColumn(&column)) ||
                FAILED(column->QueryInterface(__uuidof(OpticsLib::IColumnAccess), reinterpret_cast<void**>(&access))) ||
                FAILED(access->GetOptics(&optics)) ||
                FAILED(optics->QueryInterface(__uuidof(OpticsLib::IOpticsOperations), reinterpret_cast<void**>(&operations))) ||
                FAILED(operations->GetDeflectorCollection(&collection)))
                collection.Release();
        });
        // ASSERT_TRUE needs a function returning void, so this check records the failure and the
        // caller goes on with null.
        EXPECT_TRUE(collection) << "the server's deflector collection cannot be reached";
        return collection;
    }
    // The server's deflector of `kind` (0 beam DC, 1 gun DC, 2 image DC, 3 condenser DC, 4 beam AC).
    static ATL::CComPtr<IUnknown> ServerDeflector(std::int32_t kind)
    {
        namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
        ATL::CComPtr<IUnknown> deflector;
        // Fetched before the Invoke below, so the two apartment calls follow one another instead
        // of nesting.
        auto collection = ServerDeflectorCollection();
        ::MultiThreadedApartment::GetInstance()->Invoke([&] {
            ATL::CComPtr<OpticsLib::IDeflectorCollection> typed;
            // A null collection skips the query and leaves the deflector null, so the test then
            // shows two failures: the collection's and this kind's.
            if (collection && SUCCEEDED(collection->QueryInterface(__uuidof(OpticsLib::IDeflectorCollection), reinterpret_cast<void**>(&typed))))
                typed->GetDeflector(kind, &deflector);
        });
        EXPECT_TRUE(deflector) << "the server's deflector of kind " << kind << " cannot be reached";
        return deflector;
    }
    // Reached on the plug-in's apartment, as the column reaches it.
    static ATL::CComPtr<IUnknown> ServerGun()
    {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        ATL::CComPtr<IUnknown> gun;
        ::MultiThreadedApartment::GetInstance()->Invoke([&] {
            ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
            ATL::CComPtr<IUnknown> instrument, column;
            ATL::CComPtr<InstrumentLib::IInstrument> typedInstrument;
            ATL::CComPtr<Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumnAccess> access;
            // The same guarded walk as for the deflector collection, but it ends at the column,
            // which hands out the gun itself without going through the optics.
            if (FAILED(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                                        reinterpret_cast<void**>(&connection))) ||
                FAILED(connection->Connect()) || FAILED(connection->GetInstrument(&instrument)) ||
                FAILED(instrument->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&typedInstrument))) ||
                FAILED(typedInstrument->GetColumn(&column)) ||
                FAILED(column->QueryInterface(__uuidof(Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumnAccess), reinterpret_cast<void**>(&access))) ||
                FAILED(access->GetSource(&gun)))
                gun.Release();
        });
        EXPECT_TRUE(gun) << "the server's gun object cannot be reached";
        return gun;
    }
    // Calls of server methods (not QueryInterface, AddRef, Release) of `kind` while `work` runs.
    template <typename F>
    std::vector<Qyr::InstrumentServer::Call> MethodCalls(const std::string& kind, F&& work)
    {
        Qyr::InstrumentServer::StartRecording();
        try {
            work();
        } catch (...) {
            // Recording has to end before the exception leaves, or it would still be on for
            // whatever runs next. The calls gathered so far are dropped and the original exception
            // reaches the test.
            Qyr::InstrumentServer::StopRecording();
            throw;
        }
        std::vector<Qyr::InstrumentServer::Call> calls;
        // Recording stops once, before the loop starts, and the matching calls keep their order.
        // With kind "Source", a call on the "DeflectorCollection" is left out, and so is a
        // "Source" call logged under IUnknown.
        for (auto& call : Qyr::InstrumentServer::StopRecording())
            if (call.kind == kind && call.iid != IID_IUnknown)
                calls.push_back(call);
        return calls;
    }

    // The alignments and both deflector facades share this manager, so the keys of several facades
    // in one test arrive in a single list that does not tell which facade sent them.
    std::shared_ptr<RecordingTimeManager> m_latency = std::make_shared<RecordingTimeManager>();
};

} // namespace OrreryTest
