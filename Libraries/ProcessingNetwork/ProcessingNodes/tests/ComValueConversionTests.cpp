// The COM value conversions: round trips through the value objects, the null-object errors and
// failing getters and setters.
#include "Pipeline/ComValueConversions.h"

#include "CheckedCoCreateInstance.h"
#include "ComErrors/HResultException.h"
#include "MetadataLib/ComTypes.h"

#include <atlcom.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ComValueConversionTests {

using namespace Qyr::Oskel::Pipeline;
using namespace QyrComTypesLib;

// Runs every test in a multithreaded COM apartment and compares the number of live value objects
// before and after it, so each test is also a leak check. The tests convert plain sizes, ranges
// and rectangles to COM value objects and back, and check the code and description of the
// exceptions raised for null objects, injected failures and an unknown class.
class ComValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any non-negative result passes, so S_FALSE, for a thread already initialised, is
        // accepted too. Each such result needs its CoUninitialize, which TearDown calls.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        m_objects = MetadataComTest::LiveObjectCount();
    }
    void TearDown() override
    {
        // The test body's smart pointers are already gone here, so any difference is a reference
        // that was never released. The count is taken while COM is still initialised.
        EXPECT_EQ(MetadataComTest::LiveObjectCount(), m_objects) << "value objects leaked";
        CoUninitialize();
    }

private:
    long m_objects = 0;
};

TEST_F(ComValues, NullObjectsAreRefusedWithTheirCodes)
{
    struct Row {
        const char* name;
        std::function<void()> call;
        HRESULT code;
        std::wstring description;
    };
    // The int size is refused with E_INVALIDARG, the other three with E_POINTER; callers can see
    // the difference, so the table fixes it.
    const Row rows[] = {
        {"size int", [] { FromComSize2DInt(nullptr); }, E_INVALIDARG, L"null ISize2DInt"},
        {"size float", [] { FromComSize2DFloat(nullptr); }, E_POINTER, L"null ISize2DFloat"},
        {"range int", [] { FromComRangeInt(nullptr); }, E_POINTER, L"null IRangeInt"},
        {"rectangle int", [] { FromComRectangleInt(nullptr); }, E_POINTER, L"null IRectangleInt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            // Records a failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "null accepted";
        } catch (const Qyr::HResultException& e) {
            EXPECT_EQ(e.hresult, row.code);
            EXPECT_EQ(e.description, row.description);
        }
    }
}

TEST_F(ComValues, CreatedObjectsReadBackInPropertyOrder)
{
    // Four different values show up any swapped properties, and 2,000,000,000 is close to the
    // 32-bit limit of 2,147,483,647.
    const auto rectangle = ToComRectangleInt({-3, 4, 17, 2'000'000'000});
    EXPECT_EQ(FromComRectangleInt(rectangle), (Qyr::Imaging::rectangle<int>{-3, 4, 17, 2'000'000'000}));
    // The conversion can be reached through two namespaces, and both must give the same result.
    EXPECT_EQ(Qyr::Oskel::DataProcessing::FromComRectangleInt(rectangle), FromComRectangleInt(rectangle));

    const auto size = ToComSize2DInt({640, 480});
    ATL::CComPtr<ISize2DInt> asSize;
    LONG width = 0, height = 0;
    ASSERT_EQ(size->get_Width(&width), S_OK);
    ASSERT_EQ(size->get_Height(&height), S_OK);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    const auto pair = ToComFloatPair(0.25, -8.5);
    // The pair's first value reads back as the width and its second as the height, sign and
    // fraction intact.
    EXPECT_EQ(FromComSize2DFloat(pair), (Qyr::Imaging::size_2d<double>{0.25, -8.5}));
}

TEST_F(ComValues, ReadsSizesAndRanges)
{
    auto size = Qyr::CheckedCoCreateInstance<ISize2DInt>(CLSID_Size2DInt);
    ASSERT_EQ(size->put_Width(12), S_OK);
    ASSERT_EQ(size->put_Height(34), S_OK);
    EXPECT_EQ(FromComSize2DInt(size), (Qyr::Imaging::size_2d<int>{12, 34}));

    auto range = Qyr::CheckedCoCreateInstance<IRangeInt>(CLSID_RangeInt);
    ASSERT_EQ(range->put_Begin(5), S_OK);
    ASSERT_EQ(range->put_End(9), S_OK);
    const auto value = Qyr::Oskel::DataProcessing::FromComRangeInt(range);
    EXPECT_EQ(value.begin, 5);
    EXPECT_EQ(value.end, 9);
}

TEST_F(ComValues, FailingCallsRaiseTheirErrorInformation)
{
    auto size = Qyr::CheckedCoCreateInstance<ISize2DInt>(CLSID_Size2DInt);
    // Arms a failure for the named method, with the code and text that the exception must then
    // carry.
    MetadataComTest::FailNext(L"ISize2DInt.get_Width", E_ACCESSDENIED, L"width withheld");
    try {
        FromComSize2DInt(size);
        ADD_FAILURE() << "failed getter ignored";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_ACCESSDENIED);
        EXPECT_EQ(e.description, L"width withheld");
    }

    // The failure strikes while the new rectangle is being filled, so the leak check in TearDown
    // also proves that the unfinished object is released.
    MetadataComTest::FailNext(L"IRectangleInt.put_Right", E_FAIL, L"no right");
    try {
        ToComRectangleInt({1, 2, 3, 4});
        ADD_FAILURE() << "failed setter ignored";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_FAIL);
        EXPECT_EQ(e.description, L"no right");
    }
}

TEST_F(ComValues, UnknownClassNamesItsIdOnCreation)
{
    const CLSID unknown = QyrCom::GuidFromLiteral("01234567-89AB-CDEF-0123-456789ABCDEF");
    try {
        Qyr::CheckedCoCreateInstance<ISize2DInt>(unknown);
        FAIL() << "unknown class created";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, REGDB_E_CLASSNOTREG);
        // The message names the class id in braces, although the literal above is written without
        // them.
        EXPECT_EQ(e.description, L"CoCreateInstance({01234567-89AB-CDEF-0123-456789ABCDEF})");
    }
}

} // namespace ComValueConversionTests
