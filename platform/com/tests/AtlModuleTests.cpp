// The ATL DLL module: termination callbacks and the global interface table.
#include <atlbase.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Follows one module from its first callback to its destruction at the end of an inner block. The
// checks after the block read what the destructor left: the callback data in ranTermFunctions, the
// count in Counted and the global module pointer.
class TestModule : public ATL::CAtlDllModuleT<TestModule> {};

struct Counted final : IUnknown {
    std::atomic<ULONG> references{1};
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        AddRef();
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
};

std::vector<DWORD_PTR> ranTermFunctions;

} // namespace

TEST(AtlModule, TerminationRunsTheCallbacksLastFirstAndReleasesTheGlobalInterfaceTable)
{
    ranTermFunctions.clear();
    // Declared outside the block because the module's table still holds a reference when it is
    // destroyed.
    Counted object;
    {
        TestModule module;
        module.AddTermFunc([](DWORD_PTR data) { ranTermFunctions.push_back(data); }, 1);
        module.AddTermFunc([](DWORD_PTR data) { ranTermFunctions.push_back(data); }, 2);
        // Declared after the module, so these pointers are released before its destructor runs.
        ATL::CComPtr<IGlobalInterfaceTable> first, second;
        ASSERT_EQ(module.GetGITPtr(&first), S_OK);
        ASSERT_EQ(module.GetGITPtr(&second), S_OK);
        EXPECT_EQ(first, second);   // made on the first request, then reused
        DWORD cookie = 0;
        ASSERT_EQ(first->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
        ATL::CComPtr<IUnknown> back;
        EXPECT_EQ(first->GetInterfaceFromGlobal(cookie, IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back.p, &object);
        // Without this the count below would be 3: the object's own, the table's and this one.
        back.Release();
        EXPECT_EQ(object.references, 2u);   // the table's reference
        EXPECT_EQ(module.AddCommonRGSReplacements(nullptr), S_OK);
        EXPECT_EQ(first->RevokeInterfaceFromGlobal(cookie), S_OK);
        EXPECT_EQ(first->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
        // Registered again and left in place, so that the module's end has a reference to release,
        // from 2 to 1.
        ASSERT_EQ(first->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
    }
    EXPECT_EQ(ranTermFunctions, (std::vector<DWORD_PTR>{2, 1}));
    EXPECT_EQ(object.references, 1u);   // the table went with the module
    EXPECT_EQ(ATL::_pAtlModule, nullptr);
}
