// Objects built on the ATL-style base: reference counting, identity, the class registry and the
// running object table.
#include "TestObjects.h"

#include <synchapi.h>

#include <gtest/gtest.h>

// A class registered the way libraries register theirs: for as long as this binary is loaded.
constexpr CLSID CLSID_AutoCounter = QyrCom::GuidFromLiteral("6F0C1E52-8B0A-4C25-9E0F-2B8E1F4A7D11");
class CAutoCounter : public CTestCounter {
public:
    QYR_DECLARE_CLASS_INFO(L"Qyr.AutoCounter.1", L"Qyr.AutoCounter", L"Auto Counter")
};
OBJECT_ENTRY_AUTO(CLSID_AutoCounter, CAutoCounter)

class ComObjects : public ::testing::Test {
protected:
    ComApartment m_apartment;
};

TEST_F(ComObjects, ReferenceCountingFreesOnLastRelease)
{
    ASSERT_EQ(LiveTestObjects(), 0);
    CComObject<CTestCounter>* raw = nullptr;
    ASSERT_EQ(CComObject<CTestCounter>::CreateInstance(&raw), S_OK);
    EXPECT_EQ(raw->AddRef(), 1u);   // CreateInstance hands the object out unreferenced
    {
        CComPtr<ICounter> counter(raw);
        CComPtr<ICounter> second = counter;
        EXPECT_EQ(raw->AddRef(), 4u);
        EXPECT_EQ(raw->Release(), 3u);
    }
    EXPECT_EQ(LiveTestObjects(), 1);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(LiveTestObjects(), 0);
}

// The object's critical section is initialised when it is made: a failure destroys the object
// and returns the system error; a made object locks and unlocks its section.
TEST_F(ComObjects, CreationFailsWithTheCriticalSectionsSystemError)
{
    ASSERT_EQ(LiveTestObjects(), 0);
    CComObject<CTestCounter>* raw = nullptr;
    Win32Test::FailNextCriticalSectionInit(ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(CComObject<CTestCounter>::CreateInstance(&raw), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(LiveTestObjects(), 0);

    ASSERT_EQ(CComObject<CTestCounter>::CreateInstance(&raw), S_OK);
    CComPtr<ICounter> held(raw);
    {
        CComObjectLockT<CComObject<CTestCounter>> first(raw);
        CComObjectLockT<CComObject<CTestCounter>> again(raw);   // recursive for its owner
    }
    held.Release();
    EXPECT_EQ(LiveTestObjects(), 0);
}

TEST_F(ComObjects, QueryInterfaceFollowsTheMapAndKeepsIdentity)
{
    auto object = QyrCom::CreateObject<CTestCounter>();
    CComPtr<ICounter> counter(object);
    CComPtr<INamed> named;
    ASSERT_EQ(counter.QueryInterface(&named), S_OK);
    EXPECT_TRUE(named.IsEqualObject(counter));

    IUnknown* viaCounter = nullptr;
    IUnknown* viaNamed = nullptr;
    counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaCounter));
    named->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaNamed));
    EXPECT_EQ(viaCounter, viaNamed);   // one IUnknown, whichever interface asks
    EXPECT_NE(static_cast<void*>(named.p), static_cast<void*>(viaNamed));
    viaCounter->Release();
    viaNamed->Release();

    IDispatch* dispatch = reinterpret_cast<IDispatch*>(0x1);
    EXPECT_EQ(counter->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), E_NOINTERFACE);
    EXPECT_EQ(dispatch, nullptr);
    EXPECT_EQ(counter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    CComQIPtr<INamed> qi(static_cast<IUnknown*>(counter));
    EXPECT_TRUE(qi);
    CComQIPtr<IDispatch> none(static_cast<IUnknown*>(counter));
    EXPECT_FALSE(none);
}

TEST_F(ComObjects, CComPtrOwnershipOperations)
{
    ASSERT_EQ(LiveTestObjects(), 0);
    {
        CComPtr<ICounter> a(QyrCom::CreateObject<CTestCounter>());
        CComPtr<ICounter> b;
        b = a;
        a = nullptr;
        EXPECT_FALSE(a);
        ICounter* detached = b.Detach();
        EXPECT_EQ(b.p, nullptr);
        a.Attach(detached);   // takes the reference over
        CComPtr<ICounter> moved(std::move(a));
        EXPECT_EQ(a.p, nullptr);
        EXPECT_EQ(LiveTestObjects(), 1);
    }
    EXPECT_EQ(LiveTestObjects(), 0);
}

TEST_F(ComObjects, ClassRegistryActivationAndNames)
{
    const long taskMem = ComTest::LiveTaskMemCount();
    {
        ComStandIn::ClassRegistration registration(QyrCom::ClassInfoOf<CTestCounter>(CLSID_TestCounter));

        CComPtr<ICounter> created;
        ASSERT_EQ(created.CoCreateInstance(CLSID_TestCounter), S_OK);
        LONG value = 0;
        created->Increment(&value);
        EXPECT_EQ(value, 1);

        CComPtr<INamed> byProgId;
        EXPECT_EQ(byProgId.CoCreateInstance(L"qyr.testcounter"), S_OK);   // ProgIDs ignore case

        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(L"Qyr.TestCounter.1", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_TestCounter);
        EXPECT_EQ(CLSIDFromString(L"Qyr.TestCounter", &clsid), S_OK);   // CLSIDFromString takes ProgIDs too
        EXPECT_EQ(clsid, CLSID_TestCounter);

        LPOLESTR text = nullptr;
        ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCounter, &text), S_OK);
        EXPECT_STREQ(text, L"Qyr.TestCounter.1");
        CoTaskMemFree(text);
        for (DWORD form : {USERCLASSTYPE_FULL, USERCLASSTYPE_SHORT, USERCLASSTYPE_APPNAME}) {
            ASSERT_EQ(OleRegGetUserType(CLSID_TestCounter, form, &text), S_OK);
            EXPECT_STREQ(text, L"Test Counter");   // short and application names fall back on it
            CoTaskMemFree(text);
        }

        CComPtr<ICounter> aggregated;
        CComPtr<IUnknown> outer(created);
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, outer, CLSCTX_ALL, __uuidof(ICounter),
                                   reinterpret_cast<void**>(&aggregated)),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(aggregated.p, nullptr);
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(ICounter),
                                   reinterpret_cast<void**>(&aggregated)),
                  REGDB_E_CLASSNOTREG);
        CComPtr<IDispatch> wrongInterface;
        EXPECT_EQ(wrongInterface.CoCreateInstance(CLSID_TestCounter), E_NOINTERFACE);
        EXPECT_EQ(wrongInterface.p, nullptr);
    }
    EXPECT_EQ(LiveTestObjects(), 0);
    EXPECT_EQ(ComTest::LiveTaskMemCount(), taskMem);

    // Unregistered once the registration is gone.
    CComPtr<ICounter> gone;
    EXPECT_EQ(gone.CoCreateInstance(CLSID_TestCounter), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(gone.p, nullptr);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(L"Qyr.TestCounter.1", &clsid), CO_E_CLASSSTRING);
    LPOLESTR text = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_TestCounter, &text), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(OleRegGetUserType(CLSID_TestCounter, USERCLASSTYPE_FULL, &text), REGDB_E_CLASSNOTREG);
}

TEST_F(ComObjects, ObjectEntryAutoRegistersWhileLoaded)
{
    CComPtr<INamed> named;
    ASSERT_EQ(named.CoCreateInstance(CLSID_AutoCounter), S_OK);
    CComBSTR name;
    named->GetName(&name);
    EXPECT_EQ(name, L"counter");
}

TEST_F(ComObjects, ClassObjectsRegisteredAtRunTime)
{
    // A class factory registered by CoRegisterClassObject serves CoCreateInstance until revoked.
    struct Factory : CComObjectRootEx<CComMultiThreadModel>, IClassFactory {
        BEGIN_COM_MAP(Factory)
            COM_INTERFACE_ENTRY(IClassFactory)
        END_COM_MAP()
        HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override
        {
            if (outer)
                return CLASS_E_NOAGGREGATION;
            ++created;
            return QyrCom::CreateForRegistry<CTestCounter>(iid, ppv);
        }
        HRESULT LockServer(BOOL) override { return S_OK; }
        int created = 0;
    };
    auto factory = QyrCom::CreateObject<Factory>();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestCounter, static_cast<IClassFactory*>(factory), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    CComPtr<ICounter> counter;
    EXPECT_EQ(counter.CoCreateInstance(CLSID_TestCounter), S_OK);
    EXPECT_EQ(factory->created, 1);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    CComPtr<ICounter> after;
    EXPECT_EQ(after.CoCreateInstance(CLSID_TestCounter), REGDB_E_CLASSNOTREG);
}

TEST_F(ComObjects, RunningObjectTable)
{
    auto object = QyrCom::CreateObject<CTestCounter>();
    IUnknown* unknown = object->GetUnknown();
    CComPtr<IUnknown> found;
    EXPECT_EQ(GetActiveObject(CLSID_TestCounter, nullptr, &found), MK_E_UNAVAILABLE);

    DWORD strong = 0, weak = 0;
    ASSERT_EQ(RegisterActiveObject(unknown, CLSID_TestCounter, ACTIVEOBJECT_STRONG, &strong), S_OK);
    EXPECT_EQ(object->AddRef(), 3u);   // ours, the table's, and this one
    object->Release();
    EXPECT_EQ(RegisterActiveObject(unknown, CLSID_TestCounter, ACTIVEOBJECT_WEAK, &weak), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_EQ(object->AddRef(), 3u);   // a weak registration holds no reference
    object->Release();

    ASSERT_EQ(GetActiveObject(CLSID_TestCounter, nullptr, &found), S_OK);
    EXPECT_EQ(found.p, unknown);
    found.Release();

    EXPECT_EQ(RevokeActiveObject(strong, nullptr), S_OK);
    EXPECT_EQ(RevokeActiveObject(strong, nullptr), E_INVALIDARG);
    EXPECT_EQ(object->AddRef(), 2u);
    object->Release();
    EXPECT_EQ(RevokeActiveObject(weak, nullptr), S_OK);
    EXPECT_EQ(GetActiveObject(CLSID_TestCounter, nullptr, &found), MK_E_UNAVAILABLE);
}

TEST_F(ComObjects, ComPtrTThrowsComErrors)
{
    _COM_SMARTPTR_TYPEDEF(ICounter, __uuidof(ICounter));
    ICounterPtr empty;
    try {
        empty->Increment(nullptr);
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    try {
        ICounterPtr created(CLSID_TestCounter);
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), REGDB_E_CLASSNOTREG);
    }
    auto object = QyrCom::CreateObject<CTestCounter>();
    ICounterPtr counter(static_cast<ICounter*>(object));
    _COM_SMARTPTR_TYPEDEF(INamed, __uuidof(INamed));
    INamedPtr named(counter.GetInterfacePtr());   // QueryInterface from another interface
    EXPECT_TRUE(named);
}
