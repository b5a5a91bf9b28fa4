// The ATL DLL module's termination callbacks and its global interface table.
#include "TestObjects.h"

#include <atlmoduleterm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace AtlModuleTermTests {

using namespace ATL;

namespace {

// Checks what a CAtlDllModuleTermT module does up to its termination: it runs the registered
// callbacks, and it owns a global interface table made on request. RecordTermination appends the
// data it is given to CalledWith, so that vector shows both the order and the number of calls, and
// it is cleared before each module it watches. CountedObject goes into the table, where its
// reference count shows what the table holds.
class CTermModule : public CAtlDllModuleTermT<CTermModule> {};

std::vector<DWORD_PTR> CalledWith;

// An object that counts its references (on the test's stack).
struct CountedObject final : IUnknown {
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        *ppv = nullptr;
        // The null written above stays in *ppv on refusal, so a caller never sees an old pointer.
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        AddRef();
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    // Starts at one for the test's own reference. Release deletes nothing, because the object
    // lives on the stack. The count is atomic since a second thread fetches the object.
    std::atomic<ULONG> references{1};
};
void RecordTermination(DWORD_PTR data) { CalledWith.push_back(data); }

} // namespace

TEST(AtlModuleTerm, CallbacksRunOnceLastFirstWhenTheModuleGoes)
{
    CalledWith.clear();
    {
        CTermModule module;
        EXPECT_EQ(E_INVALIDARG, module.AddTermFunc(nullptr, 0));
        for (DWORD_PTR data : {1u, 2u, 3u})
            ASSERT_EQ(S_OK, module.AddTermFunc(&RecordTermination, data));
        EXPECT_TRUE(CalledWith.empty());
    }
    EXPECT_EQ((std::vector<DWORD_PTR>{3, 2, 1}), CalledWith);

    CalledWith.clear();
    {
        CTermModule module;
        module.AddTermFunc(&RecordTermination, 7);
        module.Term();
        // With the destructor there are three chances to run the callback, yet 7 must be recorded
        // once.
        module.Term();
    }
    EXPECT_EQ((std::vector<DWORD_PTR>{7}), CalledWith) << "an explicit Term leaves nothing for the destructor";
    EXPECT_STREQ(L"", CTermModule::GetAppId());
}

TEST(AtlModuleTerm, TheGlobalInterfaceTableIsMadeOnFirstRequestAndHandsObjectsToOtherThreads)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CTermModule module;
    EXPECT_EQ(nullptr, module.m_pGIT);
    EXPECT_EQ(E_POINTER, module.GetGITPtr(nullptr));

    // Requests racing from several threads share one table.
    std::vector<IGlobalInterfaceTable*> tables(4, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that is already full size, so the captured
    // references stay valid and need no lock.
    for (auto& table : tables)
        threads.emplace_back([&module, &table] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            module.GetGITPtr(&table);
            CoUninitialize();
        });
    for (auto& thread : threads)
        thread.join();
    for (IGlobalInterfaceTable* table : tables) {
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(module.m_pGIT, table);
        // GetGITPtr handed each thread a reference of its own, to be given back here.
        table->Release();
    }

    ATL::CComPtr<IGlobalInterfaceTable> git;
    ASSERT_EQ(S_OK, module.GetGITPtr(&git));
    const long before = ComTest::GlobalInterfaceTableEntries();
    DWORD cookie = 0;
    CountedObject object;
    EXPECT_EQ(E_NOINTERFACE, git->RegisterInterfaceInGlobal(&object, IID_IClassFactory, &cookie));
    ASSERT_EQ(S_OK, git->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie));
    EXPECT_EQ(2u, object.references.load()) << "the table holds one reference";
    // One more entry, not two: the registration refused with E_NOINTERFACE left none behind.
    EXPECT_EQ(before + 1, ComTest::GlobalInterfaceTableEntries());
    HRESULT fromThread = E_FAIL;
    std::thread([&] {
        ATL::CComPtr<IUnknown> again;
        fromThread = git->GetInterfaceFromGlobal(cookie, IID_IUnknown, reinterpret_cast<void**>(&again));
        // The smart pointer drops its reference inside the thread, so the count after the
        // revocation is back to one.
        EXPECT_EQ(static_cast<IUnknown*>(&object), again.p);
    }).join();
    EXPECT_EQ(S_OK, fromThread);
    EXPECT_EQ(S_OK, git->RevokeInterfaceFromGlobal(cookie));
    EXPECT_EQ(1u, object.references.load());
    EXPECT_EQ(E_INVALIDARG, git->RevokeInterfaceFromGlobal(cookie));
    void* none = nullptr;
    EXPECT_EQ(E_INVALIDARG, git->GetInterfaceFromGlobal(cookie, IID_IUnknown, &none));
    EXPECT_EQ(before, ComTest::GlobalInterfaceTableEntries());

    git.Release();
    module.Term();
    EXPECT_EQ(nullptr, module.m_pGIT) << "released at termination";
    CoUninitialize();
}

} // namespace AtlModuleTermTests
