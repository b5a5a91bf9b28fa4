// The plug-in as the bridge meets it: loaded with dlopen, reached through its three exports.
#include "PluginTestSupport.h"

#include <Kelvo/Interfaces.h>
#include <Kelvo/KelvoExceptions.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>

#include <dlfcn.h>

namespace EntryPointTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

namespace {

// Each test loads the library afresh on top of a prepared server and looks up the exports by name,
// so the tests call the plug-in through function pointers alone.
class PluginFixture : public OrreryTest::ServerFixture {
protected:
    explicit PluginFixture(bool install = true) : ServerFixture(install) {}
    void SetUp() override
    {
        ServerFixture::SetUp();
        // RTLD_NOW resolves undefined functions here, so one that is missing fails the load
        // instead of a later call. RTLD_LOCAL keeps the symbols out of the global scope, leaving
        // the handle as the way to reach them.
        m_library = dlopen(ORRERY_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(m_library) << dlerror();
        // dlsym returns an untyped pointer, so the compiler can't check these casts: the function
        // types must match the exports exactly.
        supports = reinterpret_cast<SupportsInstrumentServerFunction>(dlsym(m_library, "SupportsInstrumentServer"));
        create = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(m_library, "CreateInstrumentControl"));
        destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(m_library, "DestroyInstrumentControl"));
        ASSERT_TRUE(supports && create && destroy);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle may still be
        // null.
        if (m_library)
            dlclose(m_library);
        // Teardown mirrors SetUp: the library is closed before the server fixture goes.
        ServerFixture::TearDown();
    }

    void* m_library = nullptr;
    SupportsInstrumentServerFunction supports = nullptr;
    CreateInstrumentControlFunction create = nullptr;
    DestroyInstrumentControlFunction destroy = nullptr;
};

class UninstalledPluginFixture : public PluginFixture {
protected:
    UninstalledPluginFixture() : PluginFixture(false) {}
};

const IID kConnectionIid = __uuidof(Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument4Connection);

} // namespace

TEST_F(PluginFixture, ExportsOnlyTheThreeFunctionsByTheirPlainNames)
{
    for (const char* hidden : {"_ZN3Qyr3Tem5Kelvo4Base10Instrument11GetInstanceEv", "_AtlModule"})
        EXPECT_EQ(dlsym(m_library, hidden), nullptr) << hidden;
}

TEST_F(UninstalledPluginFixture, WithoutAServerTheProbeIsFalseWithOneErrorLine)
{
    // 0x80040154 is REGDB_E_CLASSNOTREG, the COM result for a class that isn't registered.
    EXPECT_FALSE(supports());
    EXPECT_EQ(CountLog("CoCreateInstance of Instrument4Connection failed. HRESULT = 0x80040154"), 1u);
    std::size_t errors = 0;
    // rfind with position 0 matches only at the start of the line, so this also counts a
    // CoCreateInstance line with another HRESULT.
    for (const auto& m : LogMessages())
        errors += m.rfind("CoCreateInstance", 0) == 0;
    EXPECT_EQ(errors, 1u);
}

TEST_F(PluginFixture, TheProbeRunsInlineOnAnMtaThreadAndOnAWorkerFromAnSta)
{
    struct Row {
        const char* name;
        DWORD apartment;
        bool inlineExpected;
    };
    for (const Row& row : {Row{"MTA", COINIT_MULTITHREADED, true}, Row{"STA", COINIT_APARTMENTTHREADED, false}}) {
        SCOPED_TRACE(row.name);
        bool answer = false;
        std::thread::id caller;
        std::vector<Server::Call> calls;
        // A thread's apartment type is fixed while COM is initialised on it, so each row gets a
        // new thread.
        std::thread thread([&] {
            CoInitializeEx(nullptr, row.apartment);
            caller = std::this_thread::get_id();
            Server::StartRecording();
            answer = supports();
            calls = Server::StopRecording();
            CoUninitialize();
        });
        thread.join();
        EXPECT_TRUE(answer);
        // Without this check an empty recording would pass the loop below unexamined.
        ASSERT_FALSE(calls.empty());
        for (const auto& call : calls) {
            // In the STA row the expected value is false, so every recorded call must come from a
            // thread other than the caller, yet still in the MTA.
            EXPECT_EQ(call.thread == caller, row.inlineExpected);
            EXPECT_EQ(call.apartment, APTTYPE_MTA);
        }
        EXPECT_TRUE(Server::LiveObjects().empty());   // the probe keeps nothing
    }
}

TEST_F(PluginFixture, AControlObjectConnectsOnlyOnGetInstrumentAndSharesTheInstrument)
{
    Server::StartRecording();
    IInternalInstrumentControl* lone = create();
    ASSERT_TRUE(lone);
    lone->Initialize();
    destroy(lone);
    destroy(nullptr);
    // Creating, initialising and destroying a control object, and destroying null, must make no
    // recorded server call.
    EXPECT_TRUE(Server::StopRecording().empty());

    IInternalInstrumentControl* first = create();
    IInternalInstrumentControl* second = create();
    IInstrument& a = first->GetInstrument();
    IInstrument& b = second->GetInstrument();
    EXPECT_EQ(&a, &b);
    EXPECT_TRUE(a.IsConnected());
    EXPECT_EQ(&first->GetInstrument(), &a);
    destroy(first);
    EXPECT_TRUE(b.IsConnected());   // the second control object still holds it
    destroy(second);
    EXPECT_TRUE(Server::LiveObjects().empty());
}

TEST_F(PluginFixture, AFailedConnectionIsAKelvoExceptionAndTheNextGetInstrumentTriesAgain)
{
    // Nothing here clears the injected failure, so the second GetInstrument succeeds only if the
    // failure no longer applies by then.
    Server::FailMethod({"Instrument4Connection", kConnectionIid, 2}, E_FAIL, L"Server starting", L"Rask");
    IInternalInstrumentControl* control = create();
    try {
        control->GetInstrument();
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_NE(std::string(e.what()).find("Server starting"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(control->GetInstrument().IsConnected());
    destroy(control);
    EXPECT_TRUE(Server::LiveObjects().empty());
}

} // namespace EntryPointTests
