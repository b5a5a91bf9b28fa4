// The COM call helpers: the creation error text, success codes, the reset and clean-up of every
// out-value form, interface queries, VARIANT conversion and BSTR narrowing.
#include "FakeComObjects.h"

#include "ComErrors/ComCallHelpers.h"
#include "ComErrors/HResultException.h"

#include <pixelbank/Pixelbank.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace GantryHelperTests {

using GantryTestSupport::FakeBase;
using GantryTestSupport::FakeDispatch;
using Qyr::Tem::Kelvo::CallComMethod;

// Ties COM's start and end to a scope. Locals are destroyed in reverse order, so a test that
// declares this first releases its interface pointers before CoUninitialize runs.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// Methods that fill each kind of out-value, then return the scripted HRESULT.
struct ITestCalls : IUnknown {
    QYR_COM_UUID(ITestCalls, "9A1F3C52-7B6E-4D21-8C40-2E5D7A9B1C63");
    virtual HRESULT GetObject(IUnknown** out) = 0;
    virtual HRESULT GetObjectAt(LONG index, IUnknown** out) = 0;
    virtual HRESULT GetVariant(VARIANT* out) = 0;
    virtual HRESULT GetText(BSTR* out) = 0;
    virtual HRESULT GetNumber(LONG* out) = 0;
    virtual HRESULT Take(LONG value) = 0;
};

// Fills the out-value even when the scripted result is a failure. That is what lets the tests see
// whether the helper cleans up something a failing method has already handed out.
class TestCalls final : public FakeBase<ITestCalls> {
public:
    HRESULT GetObject(IUnknown** out) override
    {
        *out = handedOut;
        // The caller receives a reference of its own, separate from the one this object keeps, so
        // a missing release by the helper shows in the count of handedOut.
        handedOut->AddRef();
        return result;
    }
    HRESULT GetObjectAt(LONG index, IUnknown** out) override
    {
        lastIndex = index;
        return GetObject(out);
    }
    HRESULT GetVariant(VARIANT* out) override
    {
        out->vt = VT_BSTR;
        out->bstrVal = ::SysAllocString(L"filled");
        return result;
    }
    HRESULT GetText(BSTR* out) override
    {
        *out = ::SysAllocString(L"filled");
        return result;
    }
    HRESULT GetNumber(LONG* out) override
    {
        *out = 42;
        return result;
    }
    HRESULT Take(LONG value) override
    {
        lastIndex = value;
        return result;
    }
    // Gives up only the reference held since construction; those handed out belong to their
    // receivers.
    ~TestCalls() override { handedOut->Release(); }

    HRESULT result = S_OK;
    // Starts at a value no test passes, so a call that never arrived cannot look like one that
    // did.
    LONG lastIndex = -1;
    FakeDispatch* handedOut = new FakeDispatch;
};

TEST(ComCallHelpers, CreationFailureNamesTheClassInBracesUpperCase)
{
    ComApartment apartment;
    // No class is registered under this id, so the creation fails. Its hex digits are written in
    // lower case, while the expected text has them in upper case.
    const CLSID unknown = {0x0badc1a5, 0xabcd, 0x4ef0, {0x8a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x6a, 0x7b}};
    try {
        Qyr::CheckedCoCreateInstance<IDispatch>(unknown);
        FAIL() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, REGDB_E_CLASSNOTREG);
        EXPECT_EQ(e.description, L"CoCreateInstance({0BADC1A5-ABCD-4EF0-8A1B-2C3D4E5F6A7B})");
        EXPECT_NE(std::string(e.what()).find("CoCreateInstance({0BADC1A5-ABCD-4EF0-8A1B-2C3D4E5F6A7B})"), std::string::npos)
            << e.what();
    }
    // The constructor adds a reference to the one the new object starts with, so the extra one is
    // given back. The reset inside the failing call then frees the object.
    ATL::CComPtr<IDispatch> kept(new FakeDispatch);
    kept.p->Release();   // the CComPtr holds the only reference now
    EXPECT_THROW(Qyr::CheckedCoCreateInstance(unknown, nullptr, CLSCTX_ALL, kept), Qyr::HResultException);
    EXPECT_FALSE(kept);   // reset before the failed call
}

// Every out-value form: success codes leave the value as the method left it; a failure raises
// HResultException and leaves the value empty, with what the method handed out released.
TEST(ComCallHelpers, OutValuesAreKeptOnSuccessAndEmptiedOnFailure)
{
    // S_FALSE is 1, a success code other than S_OK. FAILED looks only at the sign, so S_FALSE must
    // take the success path; a helper that compared with S_OK would raise here.
    for (const HRESULT result : {S_OK, S_FALSE, E_FAIL}) {
        SCOPED_TRACE(result);
        // A fresh object for each result, so the reference counts start anew.
        auto* calls = new TestCalls;
        calls->result = result;
        const bool fails = FAILED(result);
        auto check = [&](const std::function<void()>& call) {
            if (fails) {
                EXPECT_THROW(call(), Qyr::HResultException);
            } else {
                EXPECT_NO_THROW(call());
            }
        };

        IUnknown* object = reinterpret_cast<IUnknown*>(0x1);   // stale: must be reset
        check([&] { CallComMethod(static_cast<ITestCalls*>(calls), &ITestCalls::GetObject, &object); });
        EXPECT_EQ(object, fails ? nullptr : static_cast<IUnknown*>(calls->handedOut));
        // Others counts the references beyond the fake's own. After a success the caller holds
        // one; after a failure zero shows that the helper released what the method had handed out.
        EXPECT_EQ(calls->handedOut->Others(), fails ? 0 : 1);
        if (object)
            object->Release();

        // The same form with an argument in front of the out-value: 7 must reach the method, and
        // only the last argument is reset and cleaned up.
        IUnknown* indexed = reinterpret_cast<IUnknown*>(0x1);
        check([&] { CallComMethod(static_cast<ITestCalls*>(calls), &ITestCalls::GetObjectAt, 7, &indexed); });
        EXPECT_EQ(calls->lastIndex, 7);
        EXPECT_EQ(indexed, fails ? nullptr : static_cast<IUnknown*>(calls->handedOut));
        EXPECT_EQ(calls->handedOut->Others(), fails ? 0 : 1);
        if (indexed)
            indexed->Release();

        VARIANT variant;
        variant.vt = VT_I4;   // whatever it held is not ours: initialised, not cleared, first
        variant.lVal = 5;
        check([&] { CallComMethod(static_cast<ITestCalls*>(calls), &ITestCalls::GetVariant, &variant); });
        // VT_EMPTY after a failure shows that the variant was cleared, although the method had put
        // a BSTR into it.
        EXPECT_EQ(variant.vt, fails ? VT_EMPTY : VT_BSTR);
        ::VariantClear(&variant);

        // A stale pointer again: it must be overwritten without being freed, since address 1 was
        // never allocated.
        BSTR text = reinterpret_cast<BSTR>(0x1);
        check([&] { CallComMethod(static_cast<ITestCalls*>(calls), &ITestCalls::GetText, &text); });
        if (fails) {
            EXPECT_EQ(text, nullptr);
        } else {
            EXPECT_EQ(std::wstring(text), L"filled");
        }
        ::SysFreeString(text);

        LONG number = 0;
        check([&] { CallComMethod(static_cast<ITestCalls*>(calls), &ITestCalls::GetNumber, &number); });
        EXPECT_EQ(number, 42);   // a plain value is left as the method wrote it
        // Here the last argument is a plain value and not a pointer, so there is nothing to reset
        // or clean up and 3 arrives unchanged.
        check([&] { CallComMethod(static_cast<ITestCalls*>(calls), &ITestCalls::Take, 3); });
        EXPECT_EQ(calls->lastIndex, 3);
        // Drops the last reference, which also releases handedOut through the destructor; each
        // count above must therefore be read before this point.
        calls->Release();
    }
}

TEST(ComCallHelpers, QueryInterfaceOfNullAndOfAnObjectWithoutTheInterface)
{
    ComApartment apartment;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    // A null source is no error: the call returns quietly and the target stays empty.
    EXPECT_NO_THROW(Qyr::CheckedQueryInterface(nullptr, image));
    EXPECT_FALSE(image);

    auto* other = new FakeDispatch;
    try {
        Qyr::CheckedQueryInterface(other, image);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_NOINTERFACE);
    }
    EXPECT_FALSE(image);
    // The refused query must leave no reference behind, or the Release below would not free the
    // object.
    EXPECT_EQ(other->Others(), 0);
    other->Release();
}

TEST(ComCallHelpers, VariantsBecomeInterfacesOrRaise)
{
    ComApartment apartment;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    // Stops the test on failure, because the variants below borrow this pointer.
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(4, 2, 16, 0, &image.p), S_OK);

    VARIANT dispatch;
    ::VariantInit(&dispatch);
    // The variant borrows the pointer without AddRef, so it must not be passed to VariantClear,
    // which would release a reference that image owns.
    dispatch.vt = VT_DISPATCH;
    dispatch.pdispVal = image.p;
    EXPECT_EQ(Qyr::VariantToInterface<Pixelbank::IRawImage2>(dispatch).p, image.p);

    VARIANT unknown;
    ::VariantInit(&unknown);
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = image.p;   // converted to VT_DISPATCH first
    EXPECT_EQ(Qyr::VariantToInterface<Pixelbank::IRawImage2>(unknown).p, image.p);
    EXPECT_EQ(unknown.vt, VT_UNKNOWN);   // the source is left untouched

    VARIANT empty;
    ::VariantInit(&empty);
    empty.vt = VT_DISPATCH;
    empty.pdispVal = nullptr;
    // A null object of the right type gives an empty pointer, not an exception.
    EXPECT_FALSE(Qyr::VariantToInterface<Pixelbank::IRawImage2>(empty));

    // Neither a number nor a text can be converted to VT_DISPATCH, so both fail at the conversion,
    // before an interface is asked for.
    ATL::CComVariant number(LONG(5));
    ATL::CComVariant text(L"image");
    for (const VARIANT* value : {static_cast<const VARIANT*>(&number), static_cast<const VARIANT*>(&text)}) {
        try {
            Qyr::VariantToInterface<Pixelbank::IRawImage2>(*value);
            ADD_FAILURE() << "no exception for type " << value->vt;
        } catch (const Qyr::HResultException& e) {
            EXPECT_EQ(e.hresult, DISP_E_TYPEMISMATCH);
        }
    }

    auto* other = new FakeDispatch;
    VARIANT foreign;
    ::VariantInit(&foreign);
    // The type is already right, so no conversion fails here; the object itself refuses the
    // interface, hence E_NOINTERFACE and not a type mismatch.
    foreign.vt = VT_DISPATCH;
    foreign.pdispVal = other;
    try {
        Qyr::VariantToInterface<Pixelbank::IRawImage2>(foreign);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_NOINTERFACE);
    }
    EXPECT_EQ(other->Others(), 0);
    other->Release();
}

TEST(ComCallHelpers, BstrsKeepTheLowByteOfEachUtf16Unit)
{
    struct Case {
        const char* name;
        std::wstring text;   // the BSTR's characters (UTF-32 here)
        std::string bytes;
    };
    // Each UTF-16 unit is cut to its low byte: U+0141 becomes 0x41. U+1F601 is the pair D83D DE01
    // and becomes 3D 01. With an embedded zero the result ends before it, so "a", zero, "b" gives
    // "a".
    const Case cases[] = {
        {"A-ring and five", std::wstring{L'\u00C5', L'5'}, std::string("\xC5\x35", 2)},
        {"embedded zero", std::wstring{L'a', L'\0', L'b'}, "a"},
        {"L with stroke", std::wstring{L'\u0141'}, "\x41"},
        {"above U+FFFF: two surrogates", std::wstring{L'x', static_cast<wchar_t>(0x1F601), L'y'},
         std::string("x\x3D\x01y", 4)},
        {"empty", std::wstring(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length is passed explicitly, so the BSTR really contains the embedded zero and what
        // follows it; SysAllocString would stop there and the case would prove nothing.
        BSTR text = ::SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
        EXPECT_EQ(Qyr::BstrToString(text), c.bytes);
        ::SysFreeString(text);
    }
    // A null BSTR counts as an empty string by COM convention.
    EXPECT_EQ(Qyr::BstrToString(nullptr), "");
}

} // namespace GantryHelperTests
