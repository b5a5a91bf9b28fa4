#pragma once
// QyrComTypesLib 1.0: the optional-value interfaces through which metadata objects hand over
// values that may be absent, and the value interfaces of compound values (vectors, sizes, ranges,
// rectangles, matrices, positions). All interfaces are dual.

#include <oaidl.h>

namespace QyrComTypesLib {

inline constexpr GUID LIBID_QyrComTypesLib = QyrCom::GuidFromLiteral("70F82CA5-1F21-4C67-A8AF-34230162D661");

// Value interfaces: one getter-setter pair per component, in component order.
struct IFloatVector2D : IDispatch {
    QYR_COM_UUID(IFloatVector2D, "C3D34613-8189-4151-B92E-57F7386777D0");
    virtual HRESULT get_X(double* value) = 0;
    virtual HRESULT put_X(double value) = 0;
    virtual HRESULT get_Y(double* value) = 0;
    virtual HRESULT put_Y(double value) = 0;
};

struct ISize2DFloat : IDispatch {
    QYR_COM_UUID(ISize2DFloat, "52C6345A-BC86-4226-9F0F-FA9DB190EBA2");
    virtual HRESULT get_Width(double* value) = 0;
    virtual HRESULT put_Width(double value) = 0;
    virtual HRESULT get_Height(double* value) = 0;
    virtual HRESULT put_Height(double value) = 0;
};

struct ISize2DInt : IDispatch {
    QYR_COM_UUID(ISize2DInt, "0C0C290F-E05C-49D1-BF0C-FDB2C033BAA6");
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
};

// The size of the acquisition pipeline's images (same components as ISize2DInt).
struct IImageSize2DInt : IDispatch {
    QYR_COM_UUID(IImageSize2DInt, "F3C2CFF7-CFDE-4842-9A19-DED460E2BAC5");
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
};

struct IRangeFloat : IDispatch {
    QYR_COM_UUID(IRangeFloat, "99B4B5D8-47E7-4AFC-A024-680CBDE5761B");
    virtual HRESULT get_Begin(double* value) = 0;
    virtual HRESULT put_Begin(double value) = 0;
    virtual HRESULT get_End(double* value) = 0;
    virtual HRESULT put_End(double value) = 0;
};

// An integer range: its two bounds in order (the pipeline's sample ranges: first sample, count).
struct IRangeInt : IDispatch {
    QYR_COM_UUID(IRangeInt, "3B8E6D21-7A4C-4E95-8F13-5D2C7B9A0E42");
    virtual HRESULT get_Begin(LONG* value) = 0;
    virtual HRESULT put_Begin(LONG value) = 0;
    virtual HRESULT get_End(LONG* value) = 0;
    virtual HRESULT put_End(LONG value) = 0;
};

struct IRectangleFloat : IDispatch {
    QYR_COM_UUID(IRectangleFloat, "073BB467-C2B2-462C-BBF5-BC710977EB92");
    virtual HRESULT get_Left(double* value) = 0;
    virtual HRESULT put_Left(double value) = 0;
    virtual HRESULT get_Top(double* value) = 0;
    virtual HRESULT put_Top(double value) = 0;
    virtual HRESULT get_Right(double* value) = 0;
    virtual HRESULT put_Right(double value) = 0;
    virtual HRESULT get_Bottom(double* value) = 0;
    virtual HRESULT put_Bottom(double value) = 0;
};

struct IRectangleInt : IDispatch {
    QYR_COM_UUID(IRectangleInt, "5DD217C2-7390-47C4-96A8-0E64F264FA18");
    virtual HRESULT get_Left(LONG* value) = 0;
    virtual HRESULT put_Left(LONG value) = 0;
    virtual HRESULT get_Top(LONG* value) = 0;
    virtual HRESULT put_Top(LONG value) = 0;
    virtual HRESULT get_Right(LONG* value) = 0;
    virtual HRESULT put_Right(LONG value) = 0;
    virtual HRESULT get_Bottom(LONG* value) = 0;
    virtual HRESULT put_Bottom(LONG value) = 0;
};

struct ITransformationMatrix2D : IDispatch {
    QYR_COM_UUID(ITransformationMatrix2D, "F22AC100-3BF7-42E0-A12D-E0D937D370E2");
    virtual HRESULT get_A11(double* value) = 0;
    virtual HRESULT put_A11(double value) = 0;
    virtual HRESULT get_A12(double* value) = 0;
    virtual HRESULT put_A12(double value) = 0;
    virtual HRESULT get_A13(double* value) = 0;
    virtual HRESULT put_A13(double value) = 0;
    virtual HRESULT get_A21(double* value) = 0;
    virtual HRESULT put_A21(double value) = 0;
    virtual HRESULT get_A22(double* value) = 0;
    virtual HRESULT put_A22(double value) = 0;
    virtual HRESULT get_A23(double* value) = 0;
    virtual HRESULT put_A23(double value) = 0;
};

struct IPosition3D : IDispatch {
    QYR_COM_UUID(IPosition3D, "BFC54F7A-88DE-4EA8-A5F7-AE4627985B4B");
    virtual HRESULT get_X(double* value) = 0;
    virtual HRESULT put_X(double value) = 0;
    virtual HRESULT get_Y(double* value) = 0;
    virtual HRESULT put_Y(double value) = 0;
    virtual HRESULT get_Z(double* value) = 0;
    virtual HRESULT put_Z(double value) = 0;
};

// A point in relative image coordinates (the line-profile filter's end points).
struct IPoint2DFloat : IDispatch {
    QYR_COM_UUID(IPoint2DFloat, "2AB32C23-B71A-4E76-B84A-2929B573E16F");
    virtual HRESULT get_X(double* value) = 0;
    virtual HRESULT put_X(double value) = 0;
    virtual HRESULT get_Y(double* value) = 0;
    virtual HRESULT put_Y(double value) = 0;
};

// Classes of the value objects.
inline constexpr CLSID CLSID_FloatVector2D = QyrCom::GuidFromLiteral("82855241-6047-43EE-8CDF-A892D716CC7F");
inline constexpr CLSID CLSID_Size2DFloat = QyrCom::GuidFromLiteral("B0F7C922-D6EA-453A-A3B4-8EF3F5B3EF0C");
inline constexpr CLSID CLSID_RangeFloat = QyrCom::GuidFromLiteral("A10244B5-916C-4D1F-9711-06BC95C7DFC3");
inline constexpr CLSID CLSID_RectangleFloat = QyrCom::GuidFromLiteral("7C501DC9-328E-4F3B-AAC8-543D91709D67");
inline constexpr CLSID CLSID_TransformationMatrix2D = QyrCom::GuidFromLiteral("A2C05F96-E0DC-4C77-B819-56FD1AF851BB");
inline constexpr CLSID CLSID_Size2DInt = QyrCom::GuidFromLiteral("CF088B0B-1867-4C53-8DAF-6BA0268CDFBC");
inline constexpr CLSID CLSID_RectangleInt = QyrCom::GuidFromLiteral("A6F675B0-803F-40AE-A4E3-60D89F92B5DF");
inline constexpr CLSID CLSID_Position3D = QyrCom::GuidFromLiteral("CD4B32DD-5031-4F29-895F-DEBD6822E746");
inline constexpr CLSID CLSID_Point2DFloat = QyrCom::GuidFromLiteral("40DD0D08-DAF0-40ED-9F3D-3A5E84823F7F");
inline constexpr CLSID CLSID_RangeInt = QyrCom::GuidFromLiteral("3B8E6D22-7A4C-4E95-8F13-5D2C7B9A0E42");
inline constexpr CLSID CLSID_ImageSize2DInt = QyrCom::GuidFromLiteral("96DE4772-75A0-4A11-AF23-3A04A2DEA03D");

// Optional values: presence (VARIANT_TRUE, -1, when present), value getter, value setter. There
// is no way back to absent.
#define QYR_OPTIONAL_INTERFACE(Name, Uuid, ValueType)                                              \
    struct Name : IDispatch {                                                                      \
        QYR_COM_UUID(Name, Uuid);                                                                  \
        virtual HRESULT get_HasValue(VARIANT_BOOL* present) = 0;                                   \
        virtual HRESULT get_Value(ValueType* value) = 0;                                           \
        virtual HRESULT put_Value(ValueType value) = 0;                                            \
    };

QYR_OPTIONAL_INTERFACE(IOptionalString, "A01CDE96-783F-414A-AD6D-9C1037511C7A", BSTR)
QYR_OPTIONAL_INTERFACE(IOptionalBool, "CB4B283B-73B8-4E2C-B40B-56272F592A46", VARIANT_BOOL)
QYR_OPTIONAL_INTERFACE(IOptionalFloat, "3E69BAE1-8CB1-4CA2-A649-0B9346319E21", double)
QYR_OPTIONAL_INTERFACE(IOptionalInt, "96B283F1-51A7-44B9-868C-E9E1A93C5824", LONG)
QYR_OPTIONAL_INTERFACE(IOptionalGuid, "4BBC6F7A-73D0-43B7-A0E1-E213A7A93AC8", GUID)
QYR_OPTIONAL_INTERFACE(IOptionalDate, "BA4CFF76-853C-433A-A70C-6E4B61218F22", DATE)
QYR_OPTIONAL_INTERFACE(IOptionalFloatVector2D, "F678DA42-43FC-44E3-A0FE-BFCFDE0AA15F", IFloatVector2D*)
QYR_OPTIONAL_INTERFACE(IOptionalSize2DFloat, "07B375D5-E18B-4E3C-839B-273F90D618DA", ISize2DFloat*)
QYR_OPTIONAL_INTERFACE(IOptionalRangeFloat, "88C12887-8860-4AC3-823C-09D5C4CF9333", IRangeFloat*)
QYR_OPTIONAL_INTERFACE(IOptionalRectangleFloat, "B24E3AA4-4D85-4971-9811-96921B46C577", IRectangleFloat*)
QYR_OPTIONAL_INTERFACE(IOptionalTransformationMatrix2D, "5633A4AF-DAA9-4AAE-B602-0B75004023A5", ITransformationMatrix2D*)

#undef QYR_OPTIONAL_INTERFACE

} // namespace QyrComTypesLib

// Test controls of the stand-in's value objects (plain C++).
namespace MetadataComTest {

// Objects of the stand-in that are alive now.
long LiveObjectCount();

// The next call of `method` (e.g. L"IFloatVector2D.put_Y") on any object fails with `hr`, after
// setting the thread's error information to `description` (none when empty). S_OK clears it.
void FailNext(const wchar_t* method, HRESULT hr, const wchar_t* description = L"");

// The next call of the getter `method` succeeds (S_OK) without handing out an object (null).
void NullObjectNext(const wchar_t* method);

} // namespace MetadataComTest
