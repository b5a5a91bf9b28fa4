// The COM helpers: apartment scope, running-object registration, GUID text, class ids and names,
// COM identity.
#include "ComErrors/ComHelpers.h"

#include <atlcom.h>
#include <comstandin.h>

#include <gtest/gtest.h>

#include <future>
#include <sstream>

using Qyr::HResultException;

namespace {

struct IWidget : IUnknown {
    QYR_COM_UUID(IWidget, "0B7C5A10-3C1E-4E0B-8F7A-6D2E1C9B4A01");
    virtual HRESULT Spin() = 0;
};
struct IGadget : IUnknown {
    QYR_COM_UUID(IGadget, "0B7C5A10-3C1E-4E0B-8F7A-6D2E1C9B4A02");
    virtual HRESULT Tick() = 0;
};
constexpr CLSID CLSID_Widget = QyrCom::GuidFromLiteral("0B7C5A10-3C1E-4E0B-8F7A-6D2E1C9B4A10");

// Two interface bases give one object two different interface pointers, which the identity test
// needs. The class info supplies a versioned ProgID, a version-independent one and the user type
// name that the lookups return.
class CWidget : public CComObjectRootEx<CComMultiThreadModel>, public IWidget, public IGadget {
public:
    BEGIN_COM_MAP(CWidget)
        COM_INTERFACE_ENTRY(IWidget)
        COM_INTERFACE_ENTRY(IGadget)
    END_COM_MAP()
    QYR_DECLARE_CLASS_INFO(L"Qyr.Widget.2", L"Qyr.Widget", L"Widget Object")
    HRESULT Spin() override { return S_OK; }
    HRESULT Tick() override { return S_OK; }
};

// Gives S_OK when f returns normally, so a missing throw shows up as a mismatch with the expected
// error. Exceptions of other types pass through to the test framework.
HRESULT CaughtHResult(const std::function<void()>& f)
{
    try {
        f();
    } catch (const HResultException& e) {
        return e.hresult;
    }
    return S_OK;
}

} // namespace

TEST(ComInitializer, EntersBalancesAndRefusesAChangeOfKind)
{
    // Runs on a new thread, because apartment state belongs to a thread and this one has not
    // entered COM yet. get() waits for it and rethrows whatever it threw.
    std::async(std::launch::async, [] {
        {
            Qyr::ComInitializer sta(COINIT_APARTMENTTHREADED);
            // The refused constructor must leave the outer entry alone; the later checks would
            // notice an extra CoUninitialize.
            EXPECT_EQ(CaughtHResult([] { Qyr::ComInitializer mta(COINIT_MULTITHREADED); }), RPC_E_CHANGED_MODE);
            {
                Qyr::ComInitializer again(COINIT_APARTMENTTHREADED);   // S_FALSE counts as success
            }
            APTTYPE type;
            APTTYPEQUALIFIER qualifier;
            // The inner scope raised the thread's count from 1 to 2 and back to 1, so the
            // apartment is still open.
            EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);   // still inside after the inner scope
        }
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        // The last CoUninitialize has brought the count to 0.
        EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
    }).get();
}

TEST(GuidText, RegistryFormInWideAndNarrowStreams)
{
    EXPECT_EQ(Qyr::GuidToWString(GUID_NULL), L"{00000000-0000-0000-0000-000000000000}");
    // 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(Qyr::GuidToWString(GUID_NULL).size(), 38u);
    const std::wstring wide = Qyr::GuidToWString(CLSID_Widget);
    EXPECT_EQ(wide, L"{0B7C5A10-3C1E-4E0B-8F7A-6D2E1C9B4A10}");
    std::ostringstream narrow;
    // Called by its full name because GUID lies in the global namespace, so argument-dependent
    // lookup does not search Qyr. The using-declaration further down makes the plain `<<` form
    // work.
    Qyr::operator<<(narrow, CLSID_Widget);
    EXPECT_EQ(narrow.str(), std::string(wide.begin(), wide.end()));
    std::wostringstream w;
    Qyr::operator<<(w, CLSID_Widget);
    EXPECT_EQ(w.str(), wide);
    // What descriptions of failed creations look like.
    std::ostringstream description;
    using Qyr::operator<<;
    description << "CoCreateInstance(" << CLSID_Widget << ")";
    EXPECT_EQ(description.str(), "CoCreateInstance({0B7C5A10-3C1E-4E0B-8F7A-6D2E1C9B4A10})");
}

TEST(ClassIds, FromStringsAndProgIds)
{
    Qyr::ComInitializer apartment(COINIT_MULTITHREADED);
    EXPECT_EQ(Qyr::ClsidFromString("{0b7c5a10-3c1e-4e0b-8f7a-6d2e1c9b4a10}"), CLSID_Widget);
    EXPECT_EQ(Qyr::ClsidFromString(std::wstring(L"{0B7C5A10-3C1E-4E0B-8F7A-6D2E1C9B4A10}")), CLSID_Widget);
    // These three lookups run before the class is registered. The first fails on its malformed
    // text, the other two because nothing is registered under that name or id.
    EXPECT_EQ(CaughtHResult([] { Qyr::ClsidFromString("{0B7C5A10-3C1E}"); }), CO_E_CLASSSTRING);
    EXPECT_EQ(CaughtHResult([] { Qyr::ClsidFromProgId("Qyr.NoSuchThing"); }), CO_E_CLASSSTRING);
    EXPECT_EQ(CaughtHResult([] { Qyr::ProgIdFromClsid(CLSID_Widget); }), REGDB_E_CLASSNOTREG);

    // Stays registered until the end of the test, so the lookups below succeed.
    ComStandIn::ClassRegistration registration(QyrCom::ClassInfoOf<CWidget>(CLSID_Widget));
    EXPECT_EQ(Qyr::ClsidFromProgId("Qyr.Widget.2"), CLSID_Widget);
    EXPECT_EQ(Qyr::ClsidFromProgId(L"Qyr.Widget"), CLSID_Widget);
    // ProgIDs match without regard to case, and the version-independent name leads to the same
    // class id.
    EXPECT_EQ(Qyr::ClsidFromProgId(std::string("qyr.widget")), CLSID_Widget);
    // Baseline for the leak check: ProgIdFromClsid and GetUserTypeName each receive a string in
    // task memory.
    const long taskMem = ComTest::LiveTaskMemCount();
    EXPECT_EQ(Qyr::ProgIdFromClsid(CLSID_Widget), L"Qyr.Widget.2");
    EXPECT_EQ(Qyr::GetUserTypeName(CLSID_Widget, USERCLASSTYPE_FULL), L"Widget Object");
    EXPECT_EQ(Qyr::GetUserTypeName(CLSID_Widget, USERCLASSTYPE_SHORT), L"Widget Object");
    EXPECT_EQ(ComTest::LiveTaskMemCount(), taskMem);   // the task memory was freed
    // 9 is not a valid form of type, so the call's error has to arrive as an exception.
    EXPECT_EQ(CaughtHResult([] { Qyr::GetUserTypeName(CLSID_Widget, 9); }), E_INVALIDARG);
}

TEST(ComIdentity, SameObjectThroughDifferentInterfaces)
{
    auto widget = QyrCom::CreateObject<CWidget>();
    auto other = QyrCom::CreateObject<CWidget>();
    IWidget* asWidget = widget;
    IGadget* asGadget = widget;
    // Guards the next check: if the two pointers were equal, comparing them directly would pass as
    // well.
    EXPECT_NE(static_cast<void*>(asWidget), static_cast<void*>(asGadget));
    EXPECT_TRUE(Qyr::IsSameComObject(asWidget, asGadget));
    // Another instance of the same class is still a different object.
    EXPECT_FALSE(Qyr::IsSameComObject(asWidget, static_cast<IGadget*>(other)));
    EXPECT_FALSE(Qyr::IsSameComObject(asWidget, nullptr));
    // Both sides give a null IUnknown, so two nulls count as the same, while null against an
    // object does not.
    EXPECT_TRUE(Qyr::IsSameComObject(nullptr, nullptr));
    EXPECT_EQ(Qyr::QueryIUnknown(nullptr), nullptr);
    // The count was 1 before this AddRef; a reference leaked by the comparisons would make it
    // higher. The Release takes the probe's own reference back.
    EXPECT_EQ(widget->AddRef(), 2u);   // every reference taken was released
    widget->Release();
}

TEST(ActiveObjectRegistration, RegistersForItsLifetime)
{
    auto widget = QyrCom::CreateObject<CWidget>();
    {
        Qyr::ActiveObjectRegistration registration(widget->GetUnknown(), CLSID_Widget, ACTIVEOBJECT_STRONG);
        CComPtr<IUnknown> found;
        EXPECT_EQ(GetActiveObject(CLSID_Widget, nullptr, &found), S_OK);
        EXPECT_TRUE(Qyr::IsSameComObject(found, widget->GetUnknown()));
    }
    CComPtr<IUnknown> gone;
    // The destructor revoked the entry, so the class has no active object any more.
    EXPECT_EQ(GetActiveObject(CLSID_Widget, nullptr, &gone), MK_E_UNAVAILABLE);
    // The constructor throws for a null object, so no registration object exists and nothing is
    // revoked.
    EXPECT_EQ(CaughtHResult([] { Qyr::ActiveObjectRegistration r(nullptr, CLSID_Widget, 0); }), E_INVALIDARG);
}

TEST(CoTaskMemPtr, FreesOnResetAndScopeExit)
{
    const long before = ComTest::LiveTaskMemCount();
    {
        Qyr::CoTaskMemPtr text;
        StringFromCLSID(CLSID_Widget, text.put());
        EXPECT_EQ(ComTest::LiveTaskMemCount(), before + 1);
        // Without that free the count would be before + 2, as the first string would be lost.
        StringFromCLSID(CLSID_Widget, text.put());   // put frees what was held
        EXPECT_EQ(ComTest::LiveTaskMemCount(), before + 1);
    }
    EXPECT_EQ(ComTest::LiveTaskMemCount(), before);
    Qyr::CoTaskMemPtr empty;
    // Resetting a holder that never held anything is allowed and leaves it null.
    empty.reset();
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_NE(Qyr::CreateGuid(), Qyr::CreateGuid());
}
