// SAFEARRAY: bounds, element order, element ownership and locking.
#include "TestObjects.h"
#include <safearrayrecords.h>

#include <gtest/gtest.h>

TEST(SafeArray, TwoDimensionsWithLowerBounds)
{
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}};   // dimension 1: 1..3, dimension 2: -1..0
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    LONG lo = 0, hi = 0;
    SafeArrayGetLBound(psa, 1, &lo);
    SafeArrayGetUBound(psa, 1, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    SafeArrayGetLBound(psa, 2, &lo);
    SafeArrayGetUBound(psa, 2, &hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(SafeArrayGetLBound(psa, 3, &lo), DISP_E_BADINDEX);

    for (LONG j = -1; j <= 0; ++j)
        for (LONG i = 1; i <= 3; ++i) {
            LONG index[2] = {i, j};
            LONG value = i * 10 + j;
            ASSERT_EQ(SafeArrayPutElement(psa, index, &value), S_OK);
        }
    // Dimension 1 varies fastest in memory.
    LONG* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    const LONG expected[] = {9, 19, 29, 10, 20, 30};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(data[k], expected[k]) << k;
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(psa);

    LONG outside[2] = {4, 0};
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(psa, outside, &value), DISP_E_BADINDEX);
    LONG inside[2] = {2, 0};
    EXPECT_EQ(SafeArrayGetElement(psa, inside, &value), S_OK);
    EXPECT_EQ(value, 20);
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(psa, &vt);
    EXPECT_EQ(vt, VT_I4);
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, BstrElementsAreOwnedByTheArray)
{
    const long bstrs = ComTest::LiveBstrCount();
    const long arrays = ComTest::LiveSafeArrayCount();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(psa, nullptr);
    EXPECT_TRUE(psa->fFeatures & FADF_BSTR);
    CComBSTR text(L"element");
    LONG i = 0;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, text.m_str), S_OK);   // copied in
    ASSERT_EQ(SafeArrayPutElement(psa, &i, text.m_str), S_OK);   // the old copy is freed
    EXPECT_EQ(ComTest::LiveBstrCount(), bstrs + 2);
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);          // copied out
    EXPECT_STREQ(out, L"element");
    SysFreeString(out);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    EXPECT_EQ(ComTest::LiveBstrCount(), bstrs + 3);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(psa);
    text.Empty();
    EXPECT_EQ(ComTest::LiveBstrCount(), bstrs);
    EXPECT_EQ(ComTest::LiveSafeArrayCount(), arrays);
}

TEST(SafeArray, VariantAndInterfaceElementsAndRedim)
{
    auto object = QyrCom::CreateObject<CTestCounter>();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 1, 1);
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, object->GetUnknown()), S_OK);
    EXPECT_EQ(object->AddRef(), 3u);
    object->Release();

    SAFEARRAYBOUND grown{3, 1};
    ASSERT_EQ(SafeArrayRedim(psa, &grown), S_OK);
    LONG ub = 0;
    SafeArrayGetUBound(psa, 1, &ub);
    EXPECT_EQ(ub, 3);
    IUnknown* empty = reinterpret_cast<IUnknown*>(0x1);
    LONG last = 3;
    SafeArrayGetElement(psa, &last, &empty);
    EXPECT_EQ(empty, nullptr);   // new elements start empty
    SAFEARRAYBOUND shrunk{0, 1};
    ASSERT_EQ(SafeArrayRedim(psa, &shrunk), S_OK);   // dropped elements are released
    EXPECT_EQ(object->AddRef(), 2u);
    object->Release();
    SafeArrayDestroy(psa);

    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    CComVariant v(L"inside");
    LONG zero = 0;
    ASSERT_EQ(SafeArrayPutElement(variants, &zero, &v), S_OK);
    CComVariant holder;
    holder.vt = VT_ARRAY | VT_VARIANT;
    holder.parray = variants;   // the variant owns the array now
    CComVariant copy(holder);
    EXPECT_NE(copy.parray, holder.parray);
    VARIANT element;
    VariantInit(&element);
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &zero, &element), S_OK);
    EXPECT_STREQ(element.bstrVal, L"inside");
    VariantClear(&element);
}

TEST(SafeArray, ACopyOfAnInterfaceArrayHoldsTheSameObjectsWithOneReferenceMoreEach)
{
    auto first = QyrCom::CreateObject<CTestCounter>();
    auto second = QyrCom::CreateObject<CTestCounter>();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 3);   // element 2 stays null
    LONG i = 0;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, first->GetUnknown()), S_OK);
    i = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, second->GetUnknown()), S_OK);
    const auto references = [](auto& object) {
        const ULONG count = object->AddRef() - 1;
        object->Release();
        return count;
    };
    const ULONG before = references(first);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    EXPECT_EQ(references(first), before + 1);
    EXPECT_EQ(references(second), before + 1);
    for (LONG index : {0, 1, 2}) {
        IUnknown* original = nullptr;
        IUnknown* copied = nullptr;
        SafeArrayGetElement(psa, &index, &original);
        SafeArrayGetElement(copy, &index, &copied);
        EXPECT_EQ(original, copied) << index;   // the same objects, not new ones
        if (original)
            original->Release();
        if (copied)
            copied->Release();
    }
    SafeArrayDestroy(copy);
    EXPECT_EQ(references(first), before);
    SafeArrayDestroy(psa);
    EXPECT_EQ(references(first), before - 1);
}

TEST(SafeArray, UnsupportedCreations)
{
    SAFEARRAYBOUND bound{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_RECORD, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(CComSafeArray, GrowsOwnsElementsAndCopiesDeeply)
{
    const long bstrs = ComTest::LiveBstrCount();
    const long arrays = ComTest::LiveSafeArrayCount();
    {
        CComSafeArray<BSTR> names;
        ASSERT_EQ(names.Add(CComBSTR(L"first")), S_OK);     // copied in
        ASSERT_EQ(names.Add(SysAllocString(L"second"), false), S_OK);   // taken over
        EXPECT_EQ(names.GetCount(), 2u);
        EXPECT_EQ(names.GetUpperBound(), 1);
        EXPECT_STREQ(names[1], L"second");
        EXPECT_EQ(names.SetAt(5, nullptr), E_INVALIDARG);
        EXPECT_THROW(names.GetAt(2), CAtlException);

        CComSafeArray<BSTR> copy(names);
        EXPECT_NE(copy[0], names[0]);
        EXPECT_STREQ(copy[0], L"first");

        CComSafeArray<LONG> numbers(3, 1);
        numbers[1] = 10;
        numbers.SetAt(3, 30);
        EXPECT_EQ(numbers.GetLowerBound(), 1);
        LONG index = 3, value = 0;
        SafeArrayGetElement(numbers, &index, &value);
        EXPECT_EQ(value, 30);
        EXPECT_EQ(SafeArrayDestroy(numbers), DISP_E_ARRAYISLOCKED);   // held arrays stay locked
        SAFEARRAY* detached = numbers.Detach();
        EXPECT_EQ(SafeArrayDestroy(detached), S_OK);
    }
    EXPECT_EQ(ComTest::LiveBstrCount(), bstrs);
    EXPECT_EQ(ComTest::LiveSafeArrayCount(), arrays);
}

TEST(SafeArrayRecords, ArraysOfSixteenByteRecordsAreMadeFromADescriptorAndDestroyedWhole)
{
    const long before = ComTest::LiveSafeArrayCount();
    SAFEARRAY* array = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &array), S_OK);
    array->cbElements = 16;
    array->rgsabound[0] = {3, 1};
    ASSERT_EQ(SafeArrayAllocData(array), S_OK);
    EXPECT_EQ(SafeArrayAllocData(array), E_INVALIDARG);   // data already made
    EXPECT_EQ(SafeArrayGetElemsize(array), 16u);
    const double record[2] = {1.5, -2.5};
    LONG index = 3;
    ASSERT_EQ(SafeArrayPutElement(array, &index, const_cast<double*>(record)), S_OK);
    double back[2] = {};
    ASSERT_EQ(SafeArrayGetElement(array, &index, back), S_OK);
    EXPECT_EQ(back[0], 1.5);
    EXPECT_EQ(back[1], -2.5);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(ComTest::LiveSafeArrayCount(), before);
    EXPECT_EQ(SafeArrayAllocDescriptor(0, &array), E_INVALIDARG);
}
