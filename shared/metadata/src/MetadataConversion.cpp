// The metadata record to and from MetadataLib::IMetadata. The fields of each section come from
// the generated table MetadataFields.inc; one overload per record value kind does the crossing.

#include "MetadataCom/MetadataConversion.h"

#include "MetadataCom/Conversion.h"
#include "MetadataCom/OptionalValue.h"

#include <oleauto.h>

#include <cstdint>
#include <cwchar>
#include <limits>
#include <stdexcept>
#include <string>

#include "MetadataFields.inc"

namespace Qyr::MetadataLib::Com::Conversion {

namespace MetadataConversionDetail {

namespace ML = ::MetadataLib;
namespace Q = ::QyrComTypesLib;

// Owns a BSTR for the length of a call.
struct BstrHolder {
    // Starts null so that its address can go to a getter as the out-parameter. SysFreeString
    // accepts null, so a holder that was never filled is destroyed without effect.
    BSTR value = nullptr;
    BstrHolder() = default;
    explicit BstrHolder(BSTR v) : value(v) {}
    ~BstrHolder() { SysFreeString(value); }
    // A copied holder would free the same string a second time, so copying is disabled here and,
    // for the same reason, in VariantHolder.
    BstrHolder(const BstrHolder&) = delete;
    BstrHolder& operator=(const BstrHolder&) = delete;
};

// Owns a VARIANT for the length of a call.
struct VariantHolder {
    VARIANT value;
    // VariantInit marks the variant as VT_EMPTY. VariantClear in the destructor goes by the type
    // tag to decide what to release, so the tag must be valid even if no call ever fills the
    // variant.
    VariantHolder() { VariantInit(&value); }
    ~VariantHolder() { VariantClear(&value); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
};

// The text of a BSTR up to its first NUL, as UTF-8.
std::string TextOf(BSTR text)
{
    // A null BSTR is a legal empty string in COM, hence the test before wcslen. A BSTR holding
    // "ab", a NUL and "cd" yields "ab", because the length is taken from wcslen and not from the
    // BSTR's own length prefix.
    return text ? ToMultiByte(text, std::wcslen(text)) : std::string();
}

// The caller owns the returned BSTR. It goes either into a BstrHolder or to a callee that takes it
// over.
BSTR TextToBstr(const std::string& text)
{
    return MultiByteToWide(text.data(), text.size());
}

// Enumerations: the largest valid value and the text of the failure.
struct EnumLimit {
    LONG maximum;
    const char* message;
};
// The argument only selects the overload by its type; its value is ignored. A maximum of 2 admits
// the values 0, 1 and 2. The maximum has to grow when an enumerator is added at the end, or
// ReadField rejects the new value.
constexpr EnumLimit LimitOf(OpticsOperatingMode) { return {2, "Illegal Optics_OperatingMode"}; }
constexpr EnumLimit LimitOf(OpticsProjectorMode) { return {2, "Illegal Optics_ProjectorMode"}; }
constexpr EnumLimit LimitOf(OpticsProbeMode) { return {2, "Illegal Optics_ProbeMode"}; }
constexpr EnumLimit LimitOf(ImagingDetectorDarkGainCorrectionType) { return {3, "Illegal ImagingDetector_DarkGainCorrectionType"}; }
constexpr EnumLimit LimitOf(AnalyticalDetectorShutterState) { return {5, "Illegal AnalyticalDetector_ShutterState"}; }
constexpr EnumLimit LimitOf(GasInjectionSystemNeedleState) { return {9, "Illegal GasInjectionSystem_NeedleState"}; }

// ---- Reading ---------------------------------------------------------------------------------

template <typename S>
void ReadField(S* s, HRESULT (S::*get)(BSTR*), std::string& field)
{
    // The holder frees the string on normal return and also when the conversion to UTF-8 throws.
    BstrHolder text;
    ThrowIfFailed((s->*get)(&text.value));
    field = TextOf(text.value);
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(LONG*), std::int32_t& field)
{
    ThrowIfFailed((s->*get)(&field));
}
// Enumerations cross COM as LONG. The constraint keeps this overload apart from the plain integer
// one, which has the same getter type. An enumeration without a LimitOf overload does not compile
// here.
template <typename S, typename E>
    requires std::is_enum_v<E>
void ReadField(S* s, HRESULT (S::*get)(LONG*), E& field)
{
    LONG value = 0;
    ThrowIfFailed((s->*get)(&value));
    const EnumLimit limit = LimitOf(E{});
    // The range is checked on the LONG before the cast, so the record never receives a value
    // outside the limits. With a maximum of 2, a getter that returns 2 is accepted, while 3 or -1
    // throws and leaves the field as it was.
    if (value < 0 || value > limit.maximum)
        throw std::runtime_error(limit.message);
    field = static_cast<E>(value);
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(double*), double& field)
{
    ThrowIfFailed((s->*get)(&field));
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(DATE*), TimePoint& field)
{
    // DATE counts days from 30 December 1899, with the time of day as the fraction: 2.25 is 1
    // January 1900, 06:00. The write overload uses the opposite conversion, FileTimeToVariantTime.
    DATE date = 0;
    ThrowIfFailed((s->*get)(&date));
    field = VariantTimeToFileTime(date);
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(GUID*), Uuid& field)
{
    GUID guid{};
    ThrowIfFailed((s->*get)(&guid));
    // The 16 bytes are taken in the memory layout of GUID, not in the order of its printed form. A
    // GUID printed as 00112233-... therefore starts with the bytes 33 22 11 00, since Data1 is
    // little-endian on Windows. The write side copies the same way back, so both directions must
    // change together.
    std::memcpy(field.bytes.data(), &guid, 16);
}

// Reads the optional object's value when it is present (exactly VARIANT_TRUE); a null object
// counts as absent.
template <typename O, typename T, typename Convert>
bool ReadOptionalValue(O* object, T& value, Convert&& convert)
{
    if (!object)
        return false;
    // VARIANT_TRUE is -1, not 1. An object that reports 1 here is treated as having no value.
    VARIANT_BOOL present = VARIANT_FALSE;
    ThrowIfFailed(object->get_HasValue(&present));
    if (present != VARIANT_TRUE)
        return false;
    // Runs only once a value is known to be present, so get_Value is not called on an empty
    // optional. A failing get_Value throws out of convert.
    convert(object, value);
    return true;
}

// Shared path of the optional fields: fetch the wrapper object, ask it whether it has a value,
// then let convert turn the COM value into F. An absent value leaves the field untouched, so a
// freshly built record keeps its default.
template <typename S, typename O, typename F, typename Convert>
void ReadOptional(S* s, HRESULT (S::*get)(O**), std::optional<F>& field, Convert&& convert)
{
    ATL::CComPtr<O> object;
    ThrowIfFailed((s->*get)(&object));
    // The value is built in a local and moved into the field at the end, so an exception during
    // conversion does not leave a half-filled field.
    F value{};
    if (ReadOptionalValue(object.p, value, convert))
        field = std::move(value);
}

template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalString**), std::optional<std::string>& field)
{
    ReadOptional(s, get, field, [](Q::IOptionalString* o, std::string& v) {
        BstrHolder text;
        ThrowIfFailed(o->get_Value(&text.value));
        v = TextOf(text.value);
    });
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalFloat**), std::optional<double>& field)
{
    ReadOptional(s, get, field, [](Q::IOptionalFloat* o, double& v) { ThrowIfFailed(o->get_Value(&v)); });
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalInt**), std::optional<std::int32_t>& field)
{
    ReadOptional(s, get, field, [](Q::IOptionalInt* o, std::int32_t& v) { ThrowIfFailed(o->get_Value(&v)); });
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalBool**), std::optional<bool>& field)
{
    ReadOptional(s, get, field, [](Q::IOptionalBool* o, bool& v) {
        VARIANT_BOOL flag = VARIANT_FALSE;
        ThrowIfFailed(o->get_Value(&flag));
        // Uses the same strict comparison as the presence test: only -1 reads as true. The writer
        // sends VARIANT_TRUE or VARIANT_FALSE, so its values come back unchanged.
        v = flag == VARIANT_TRUE;
    });
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalDate**), std::optional<TimePoint>& field)
{
    ReadOptional(s, get, field, [](Q::IOptionalDate* o, TimePoint& v) {
        DATE date = 0;
        ThrowIfFailed(o->get_Value(&date));
        v = VariantTimeToFileTime(date);
    });
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalGuid**), std::optional<Uuid>& field)
{
    ReadOptional(s, get, field, [](Q::IOptionalGuid* o, Uuid& v) {
        GUID guid{};
        ThrowIfFailed(o->get_Value(&guid));
        std::memcpy(v.bytes.data(), &guid, 16);
    });
}

// Compound values: the numbers of the value object, in its declaration order.
template <typename V, typename T, std::size_t N>
void ReadComponents(V* value, HRESULT (V::*const (&getters)[N])(T*), T (&out)[N])
{
    // The output array has the same N as the getter array, which the compiler enforces. out[i] is
    // the result of getters[i], so the order of the getter table alone decides which number lands
    // where. The first failing getter throws and the rest are not called.
    for (std::size_t i = 0; i < N; ++i)
        ThrowIfFailed((value->*getters[i])(&out[i]));
}

// Builds the convert step of ReadOptional for values that are themselves COM objects. O is the
// optional wrapper, V the value object inside it and F the record type; these three are named by
// the caller, while N and Assign are deduced. The assign function receives a plain array of N
// numbers.
template <typename O, typename V, typename F, std::size_t N, typename Assign>
auto CompoundReader(HRESULT (V::*const (&getters)[N])(double*), Assign assign)
{
    // The getter table is captured by reference, so it must outlive the returned lambda. The
    // tables below have static storage duration; a local array would not do.
    return [&getters, assign](O* o, F& v) {
        ATL::CComPtr<V> value;
        ThrowIfFailed(o->get_Value(&value));
        // A wrapper that says it has a value but hands out no value object leaves v as
        // ReadOptional initialised it. The field then still becomes engaged, holding that default
        // value.
        if (!value)
            return;
        double numbers[N] = {};
        ReadComponents(value.p, getters, numbers);
        assign(v, numbers);
    };
}

// The getter tables fix the order in which the assign lambdas index their numbers. For a
// rectangle, n[0] to n[3] are Left, Top, Right and Bottom. Swapping two entries still compiles but
// silently swaps the values in the record.
constexpr HRESULT (Q::IFloatVector2D::*const g_vectorGetters[])(double*) = {&Q::IFloatVector2D::get_X, &Q::IFloatVector2D::get_Y};
constexpr HRESULT (Q::ISize2DFloat::*const g_sizeGetters[])(double*) = {&Q::ISize2DFloat::get_Width, &Q::ISize2DFloat::get_Height};
constexpr HRESULT (Q::IRangeFloat::*const g_rangeGetters[])(double*) = {&Q::IRangeFloat::get_Begin, &Q::IRangeFloat::get_End};
constexpr HRESULT (Q::IRectangleFloat::*const g_rectangleGetters[])(double*) = {
    &Q::IRectangleFloat::get_Left, &Q::IRectangleFloat::get_Top, &Q::IRectangleFloat::get_Right, &Q::IRectangleFloat::get_Bottom};
// Row by row: A11, A12 and A13 go to Values[0] to Values[2], and A21, A22 and A23 to Values[3] to
// Values[5].
constexpr HRESULT (Q::ITransformationMatrix2D::*const g_matrixGetters[])(double*) = {
    &Q::ITransformationMatrix2D::get_A11, &Q::ITransformationMatrix2D::get_A12, &Q::ITransformationMatrix2D::get_A13,
    &Q::ITransformationMatrix2D::get_A21, &Q::ITransformationMatrix2D::get_A22, &Q::ITransformationMatrix2D::get_A23};
constexpr HRESULT (Q::IPosition3D::*const g_positionGetters[])(double*) = {&Q::IPosition3D::get_X, &Q::IPosition3D::get_Y,
                                                                            &Q::IPosition3D::get_Z};
constexpr HRESULT (Q::ISize2DInt::*const g_intSizeGetters[])(LONG*) = {&Q::ISize2DInt::get_Width, &Q::ISize2DInt::get_Height};
constexpr HRESULT (Q::IRectangleInt::*const g_intRectangleGetters[])(LONG*) = {
    &Q::IRectangleInt::get_Left, &Q::IRectangleInt::get_Top, &Q::IRectangleInt::get_Right, &Q::IRectangleInt::get_Bottom};

// The compound overloads differ only in the types, the getter table and the assign lambda. The
// wrapper type in the getter's signature is what selects the overload.
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalFloatVector2D**), std::optional<Vector2<double>>& field)
{
    ReadOptional(s, get, field, CompoundReader<Q::IOptionalFloatVector2D, Q::IFloatVector2D, Vector2<double>>(
                                    g_vectorGetters, [](Vector2<double>& v, const double* n) { v = {n[0], n[1]}; }));
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalSize2DFloat**), std::optional<std::pair<double, double>>& field)
{
    ReadOptional(s, get, field, CompoundReader<Q::IOptionalSize2DFloat, Q::ISize2DFloat, std::pair<double, double>>(
                                    g_sizeGetters, [](std::pair<double, double>& v, const double* n) { v = {n[0], n[1]}; }));
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalRangeFloat**), std::optional<Range<double>>& field)
{
    ReadOptional(s, get, field, CompoundReader<Q::IOptionalRangeFloat, Q::IRangeFloat, Range<double>>(
                                    g_rangeGetters, [](Range<double>& v, const double* n) { v = {n[0], n[1]}; }));
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalRectangleFloat**), std::optional<Rectangle<double>>& field)
{
    ReadOptional(s, get, field, CompoundReader<Q::IOptionalRectangleFloat, Q::IRectangleFloat, Rectangle<double>>(
                                    g_rectangleGetters, [](Rectangle<double>& v, const double* n) { v = {n[0], n[1], n[2], n[3]}; }));
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IOptionalTransformationMatrix2D**), std::optional<TransformMatrix>& field)
{
    ReadOptional(s, get, field,
                 CompoundReader<Q::IOptionalTransformationMatrix2D, Q::ITransformationMatrix2D, TransformMatrix>(
                     g_matrixGetters, [](TransformMatrix& v, const double* n) {
                         // The 6 must equal the number of entries in g_matrixGetters, because n
                         // points to an array of exactly that size.
                         for (int i = 0; i < 6; ++i)
                             v.Values[i] = n[i];
                     }));
}
// Counterpart of ReadOptional for value objects without an optional wrapper. T is deduced from the
// getter table, so the same code serves the LONG tables for sizes and rectangles and the double
// table for positions.
template <typename S, typename V, typename T, std::size_t N, typename F, typename Assign>
void ReadAlways(S* s, HRESULT (S::*get)(V**), HRESULT (V::*const (&getters)[N])(T*), F& field, Assign assign)
{
    ATL::CComPtr<V> value;
    ThrowIfFailed((s->*get)(&value));
    // With no object there is nothing to read, and the field keeps the value it had.
    if (!value)
        return;
    T numbers[N] = {};
    ReadComponents(value.p, getters, numbers);
    assign(field, numbers);
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::ISize2DInt**), Size2D<int>& field)
{
    ReadAlways(s, get, g_intSizeGetters, field, [](Size2D<int>& v, const LONG* n) { v = {n[0], n[1]}; });
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IRectangleInt**), Rectangle<int>& field)
{
    ReadAlways(s, get, g_intRectangleGetters, field, [](Rectangle<int>& v, const LONG* n) { v = {n[0], n[1], n[2], n[3]}; });
}
template <typename S>
void ReadField(S* s, HRESULT (S::*get)(Q::IPosition3D**), Vector3<double>& field)
{
    ReadAlways(s, get, g_positionGetters, field, [](Vector3<double>& v, const double* n) { v = {n[0], n[1], n[2]}; });
}

// Expanded once per entry of a generated field table. It relies on local variables named source
// and target at the place of use. The getter and the record member share the name N, and their two
// types together select the ReadField overload. The kind and idx arguments are not used, so a
// field of a new type needs a new overload and nothing in the macro.
#define QYR_READ_FIELD(I, N, kind, idx) ReadField(source, &ML::I::get_##N, target.N);
#define QYR_READ_LIST(I, N, Coll, Item) ReadList(source, &ML::I::get_##N, target.N);

// Maps a collection interface to the interface of its items, for ReadList and WriteList alike. The
// primary template has no definition, so a list over an unmapped collection fails to compile.
template <typename Coll>
struct CollectionItem;
template <>
struct CollectionItem<ML::IApertures> {
    using Type = ML::IAperture;
};
template <>
struct CollectionItem<ML::IShutters> {
    using Type = ML::IShutter;
};
template <>
struct CollectionItem<ML::IGases> {
    using Type = ML::IGas;
};
template <>
struct CollectionItem<ML::IGasInjectionSystems> {
    using Type = ML::IGasInjectionSystem;
};

// Declared ahead of its definition because the two depend on each other: the field tables in the
// ReadItem functions can expand to ReadList calls, and ReadList calls ReadItem for each element.
template <typename S, typename Coll, typename Rec>
void ReadList(S* s, HRESULT (S::*get)(Coll**), std::vector<Rec>& list);

// One overload per list element type; ReadList picks it from the item interface and the record
// type. Source must point to the very interface that declares the getters, since ReadField deduces
// its S from both the object and the getter.
void ReadItem(ML::IShutter* source, Shutter& target) { QYR_METADATA_FIELDS_Shutter(QYR_READ_FIELD, QYR_READ_LIST) }
void ReadItem(ML::IGas* source, Gas& target) { QYR_METADATA_FIELDS_Gas(QYR_READ_FIELD, QYR_READ_LIST) }
void ReadItem(ML::IAperture* source, Aperture& target) { QYR_METADATA_FIELDS_Aperture(QYR_READ_FIELD, QYR_READ_LIST) }
void ReadItem(ML::IGasInjectionSystem* source, GasInjectionSystem& target)
{
    QYR_METADATA_FIELDS_GasInjectionSystem(QYR_READ_FIELD, QYR_READ_LIST)
}

template <typename Coll>
LONG CountOf(Coll* collection)
{
    LONG count = 0;
    ThrowIfFailed(collection->get_Count(&count));
    return count;
}

// Appends to the list without clearing it first, so the caller passes an empty list to get exactly
// the collection's content. Nested lists are handled by recursion through ReadItem.
template <typename S, typename Coll, typename Rec>
void ReadList(S* s, HRESULT (S::*get)(Coll**), std::vector<Rec>& list)
{
    ATL::CComPtr<Coll> collection;
    ThrowIfFailed((s->*get)(&collection));
    if (!collection)
        return;
    // Count is read once and indices run from 0 to count - 1. A count of 0 or less reads nothing.
    const LONG count = CountOf(collection.p);
    for (LONG i = 0; i < count; ++i) {
        typename CollectionItem<Coll>::Type* raw = nullptr;
        ThrowIfFailed(collection->get_Item(i, &raw));
        ATL::CComPtr<typename CollectionItem<Coll>::Type> item;
        // Attach takes over the reference that get_Item handed out without adding another.
        // Assigning the raw pointer instead would add a reference that nobody releases.
        item.Attach(raw);
        if (!item)
            continue;   // an item handed out as null counts as absent
        // A fresh record for each item, so optional fields absent in one item cannot carry over
        // values from the item before it.
        Rec record;
        ReadItem(item.p, record);
        list.push_back(std::move(record));
    }
}

// The section object of IMetadata; null when the getter hands out none.
template <typename I>
ATL::CComPtr<I> SectionOf(ML::IMetadata* metadata, HRESULT (ML::IMetadata::*get)(I**))
{
    // The returned pointer holds the reference from the getter. Callers have to keep it in a local
    // for as long as they use the raw pointer taken from it.
    ATL::CComPtr<I> section;
    ThrowIfFailed((metadata->*get)(&section));
    return section;
}

// The begin energy of an analytical detector, from the custom property
// "Detectors[<name>].SpectrumBeginEnergy".
void ReadBeginEnergy(AnalyticalDetector& detector, ML::IMetadata* metadata)
{
    // DetectorName must already be filled, so the call comes after the detector's fields are read.
    // A detector named Det1 gives the key "Detectors[Det1].SpectrumBeginEnergy". WriteDetectors
    // builds the same text, and the two must stay identical for the value to survive a round trip.
    const std::string key = "Detectors[" + detector.DetectorName + "].SpectrumBeginEnergy";
    BstrHolder name(TextToBstr(key));
    auto properties = SectionOf(metadata, &ML::IMetadata::get_CustomProperties);
    if (!properties)
        return;
    VariantHolder value;
    // A failed lookup is taken as "no such property" and does not throw, unlike the other COM
    // calls of the reader. BeginEnergy then stays as it was.
    if (FAILED(properties->Lookup(name.value, &value.value)))
        return;
    // A property stored under another type is converted: the text "250" gives 250, while a text
    // such as "abc" makes VariantChangeType fail and the whole read throw.
    if (value.value.vt != VT_I4) {
        VariantHolder converted;
        ThrowIfFailed(VariantChangeType(&converted.value, &value.value, 0, VT_I4));
        detector.BeginEnergy = converted.value.lVal;
        return;
    }
    detector.BeginEnergy = value.value.lVal;
}

constexpr IID g_scanningIid = __uuidof(ML::IScanningDetector);
constexpr IID g_analyticalIid = __uuidof(ML::IAnalyticalDetector);
constexpr IID g_imagingIid = __uuidof(ML::IImagingDetector);

// Fields that all detector kinds share, read through IDetector. They are kept apart from the
// tables of the specific interfaces because a getter inherited from IDetector has the type of an
// IDetector member and would not match a derived pointer in ReadField.
void ReadCommon(ML::IDetector* source, Detector& target) { QYR_METADATA_FIELDS_Detector(QYR_READ_FIELD, QYR_READ_LIST) }

} // namespace MetadataConversionDetail

using namespace MetadataConversionDetail;

// Name is used twice, to form the IMetadata getter and to select the field table. The locals must
// be called source and target, since the field macros refer to them. A missing section is no
// error: the function returns and the record section keeps its defaults. The section pointer stays
// alive until the end, which keeps source valid.
#define QYR_READ_SECTION(Function, Record, Name, I)                                                \
    void Function(Record& target, ::MetadataLib::IMetadata* metadata)                              \
    {                                                                                              \
        auto section = SectionOf(metadata, &ML::IMetadata::get_##Name);                            \
        if (!section)                                                                              \
            return;                                                                                \
        ML::I* source = section.p;                                                                 \
        QYR_METADATA_FIELDS_##Name(QYR_READ_FIELD, QYR_READ_LIST)                                  \
    }
// Each line defines one function with external use in mind: record section first, metadata second.
// A new section needs a line here, one in the writing list and a call in both FromComMetadata and
// ToComMetadata.
QYR_READ_SECTION(ReadCore, CoreSection, Core, ICore)
QYR_READ_SECTION(ReadInstrument, InstrumentSection, Instrument, IInstrument)
QYR_READ_SECTION(ReadAcquisition, AcquisitionSection, Acquisition, IAcquisition)
QYR_READ_SECTION(ReadOptics, OpticsSection, Optics, IOptics)
QYR_READ_SECTION(ReadEnergyFilter, EnergyFilterSection, EnergyFilter, IEnergyFilter)
QYR_READ_SECTION(ReadStage, StageSection, Stage, IStage)
QYR_READ_SECTION(ReadScan, ScanSection, Scan, IScan)
QYR_READ_SECTION(ReadVacuum, VacuumSection, Vacuum, IVacuum)
QYR_READ_SECTION(ReadBinaryResult, BinaryResultSection, BinaryResult, IBinaryResult)
QYR_READ_SECTION(ReadSample, SampleSection, Sample, ISample)
#undef QYR_READ_SECTION

void ReadDetectors(std::vector<std::unique_ptr<Detector>>& detectors, ::MetadataLib::IMetadata* metadata)
{
    auto collection = SectionOf(metadata, &ML::IMetadata::get_Detectors);
    if (!collection)
        return;
    const LONG count = CountOf(collection.p);
    for (LONG i = 0; i < count; ++i) {
        // Declared inside the loop so that it is empty each time its address is passed to
        // get_Item. CComPtr does not release an old pointer when its address is taken, so a reused
        // one would leak.
        ATL::CComPtr<ML::IDetector> item;
        ThrowIfFailed(collection->get_Item(i, &item));
        if (!item)
            continue;
        // The concrete kind is found by asking the item for each interface in turn. The order
        // matters only for an object that answers to more than one: scanning wins over analytical,
        // and analytical over imaging.
        ATL::CComPtr<ML::IScanningDetector> scanning;
        ATL::CComPtr<ML::IAnalyticalDetector> analytical;
        ATL::CComPtr<ML::IImagingDetector> imaging;
        // The pointer is tested as well as the result, so a QueryInterface that succeeds without
        // handing out an object counts as "not this kind".
        if (SUCCEEDED(item->QueryInterface(g_scanningIid, reinterpret_cast<void**>(&scanning))) && scanning) {
            auto made = std::make_unique<ScanningDetector>();
            // The reference lets the field table fill the concrete type. Moving the unique_ptr
            // into the vector later transfers ownership but does not move the detector itself.
            ScanningDetector& target = *made;
            // Two passes fill one object: the shared fields through IDetector, then the specific
            // ones through the interface just obtained.
            ReadCommon(item.p, target);
            ML::IScanningDetector* source = scanning.p;
            QYR_METADATA_FIELDS_ScanningDetector(QYR_READ_FIELD, QYR_READ_LIST)
            detectors.push_back(std::move(made));
        } else if (SUCCEEDED(item->QueryInterface(g_analyticalIid, reinterpret_cast<void**>(&analytical))) && analytical) {
            auto made = std::make_unique<AnalyticalDetector>();
            AnalyticalDetector& target = *made;
            ReadCommon(item.p, target);
            ML::IAnalyticalDetector* source = analytical.p;
            QYR_METADATA_FIELDS_AnalyticalDetector(QYR_READ_FIELD, QYR_READ_LIST)
            ReadBeginEnergy(target, metadata);
            // Added only after all its fields and the begin energy are read, so a detector whose
            // reading throws never enters the vector.
            detectors.push_back(std::move(made));
        } else if (SUCCEEDED(item->QueryInterface(g_imagingIid, reinterpret_cast<void**>(&imaging))) && imaging) {
            auto made = std::make_unique<ImagingDetector>();
            ImagingDetector& target = *made;
            ReadCommon(item.p, target);
            ML::IImagingDetector* source = imaging.p;
            QYR_METADATA_FIELDS_ImagingDetector(QYR_READ_FIELD, QYR_READ_LIST)
            detectors.push_back(std::move(made));
        } else {
            // An item of none of the three kinds aborts the read instead of being dropped, whereas
            // a null item above is simply skipped.
            throw std::runtime_error("Metadata: Unknown detector type.");
        }
    }
}

// The same steps as ReadList, written out for the top-level collection, which comes from
// IMetadata; the nested lists of each system are read through ReadItem.
void ReadGasInjectionSystems(std::vector<GasInjectionSystem>& systems, ::MetadataLib::IMetadata* metadata)
{
    auto collection = SectionOf(metadata, &ML::IMetadata::get_GasInjectionSystems);
    if (!collection)
        return;
    const LONG count = CountOf(collection.p);
    for (LONG i = 0; i < count; ++i) {
        ATL::CComPtr<ML::IGasInjectionSystem> item;
        ThrowIfFailed(collection->get_Item(i, &item));
        if (!item)
            continue;
        GasInjectionSystem system;
        ReadItem(item.p, system);
        systems.push_back(std::move(system));
    }
}

// Copies every item, including the begin energy entries that ReadBeginEnergy looks up by name.
// Those values therefore appear both in their detector and in this map.
void ReadCustomProperties(CustomPropertyMap& properties, ::MetadataLib::IMetadata* metadata)
{
    auto collection = SectionOf(metadata, &ML::IMetadata::get_CustomProperties);
    if (!collection)
        return;
    const LONG count = CountOf(collection.p);
    for (LONG i = 0; i < count; ++i) {
        ATL::CComPtr<ML::ICustomProperty> item;
        ThrowIfFailed(collection->get_Item(i, &item));
        if (!item)
            continue;
        // The type code is stored beside the value and is handed to the conversion along with it,
        // so both must be read before the value can be converted.
        LONG typeCode = 0;
        ThrowIfFailed(item->get_TypeCode(&typeCode));
        VariantHolder value;
        ThrowIfFailed(item->get_Value(&value.value));
        CustomPropertyValue converted = ConvertCustomPropertyValue(value.value, typeCode);
        // Names stay wide strings here, unlike the UTF-8 text of the record's other fields. If two
        // items carry the same name, insert_or_assign keeps the value of the later one.
        BstrHolder name;
        ThrowIfFailed(item->get_Name(&name.value));
        // Items usually come in ascending name order (as the writer adds them): each is tried at
        // the end first.
        properties.insert_or_assign(properties.end(), BstrToWide(name.value), std::move(converted));
    }
}

// Builds the record section by section. An absent section leaves defaults behind, but any failing
// call throws and the partly filled record is discarded with it.
Metadata FromComMetadata(::MetadataLib::IMetadata* metadata)
{
    if (!metadata)
        ThrowIfFailed(E_POINTER);
    Metadata record;
    ReadCore(record.Core, metadata);
    ReadInstrument(record.Instrument, metadata);
    ReadAcquisition(record.Acquisition, metadata);
    ReadOptics(record.Optics, metadata);
    ReadEnergyFilter(record.EnergyFilter, metadata);
    ReadStage(record.Stage, metadata);
    ReadScan(record.Scan, metadata);
    ReadVacuum(record.Vacuum, metadata);
    ReadBinaryResult(record.BinaryResult, metadata);
    // Works on two parts of the metadata: the detector collection and, for analytical detectors,
    // the custom properties.
    ReadDetectors(record.Detectors, metadata);
    ReadSample(record.Sample, metadata);
    ReadGasInjectionSystems(record.GasInjectionSystems, metadata);
    ReadCustomProperties(record.CustomProperties, metadata);
    return record;
}

namespace MetadataConversionDetail {

// ---- Writing ---------------------------------------------------------------------------------

// The optional-value objects one conversion shares, one per kind (see ReusedOptional).
struct WriteScratch {
    // Each member serves the optional fields of one kind, so writing many fields of that kind does
    // not need a separate wrapper variable for each. The scratch must outlive the put calls,
    // because the writers pass on raw pointers obtained from it.
    ReusedOptional<OptionalString> text;
    ReusedOptional<OptionalFloat> number;
    ReusedOptional<OptionalInt> integer;
    ReusedOptional<OptionalBool> flag;
    ReusedOptional<OptionalDate> date;
    ReusedOptional<OptionalGuid> guid;
    ReusedOptional<OptionalFloatVector2D> vector;
    ReusedOptional<OptionalSize2DFloat> size;
    ReusedOptional<OptionalRangeFloat> range;
    ReusedOptional<OptionalRectangleFloat> rectangle;
    ReusedOptional<OptionalTransformationMatrix2D> matrix;
    ClassObjects classes;   // of the value objects
};

template <typename S>
void WriteField(S* s, HRESULT (S::*put)(BSTR), const std::string& field, WriteScratch&)
{
    // The put method gets the string as an input only, so under COM rules the caller still owns it
    // and the holder frees it after the call.
    BstrHolder text(TextToBstr(field));
    ThrowIfFailed((s->*put)(text.value));
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(LONG), std::int32_t field, WriteScratch&)
{
    ThrowIfFailed((s->*put)(field));
}
// No range check on this side: the value goes out as it is. LimitOf is applied only when reading.
template <typename S, typename E>
    requires std::is_enum_v<E>
void WriteField(S* s, HRESULT (S::*put)(LONG), E field, WriteScratch&)
{
    ThrowIfFailed((s->*put)(static_cast<LONG>(field)));
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(double), double field, WriteScratch&)
{
    ThrowIfFailed((s->*put)(field));
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(DATE), const TimePoint& field, WriteScratch&)
{
    ThrowIfFailed((s->*put)(FileTimeToVariantTime(field)));
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(GUID), const Uuid& field, WriteScratch&)
{
    GUID guid;
    // Reverses the byte copy of ReadField, so a GUID that was read and written again is bit for
    // bit the same.
    std::memcpy(&guid, field.bytes.data(), 16);
    ThrowIfFailed((s->*put)(guid));
}
// Shared path of the optional fields when writing. The make function loads the value into a
// wrapper from the scratch, and the wrapper is then handed to the setter.
template <typename S, typename O, typename F, typename Make>
void WriteOptional(S* s, HRESULT (S::*put)(O*), const std::optional<F>& field, Make&& make)
{
    // An empty field makes no call at all. A target that already holds a value keeps it, so
    // writing a record into filled metadata does not clear the fields the record lacks.
    if (!field)
        return;
    // A borrowed pointer: nothing here releases it, as the scratch object it came from remains the
    // owner.
    O* object = make(*field);
    ThrowIfFailed((s->*put)(object));
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalString*), const std::optional<std::string>& field, WriteScratch& scratch)
{
    // The new BSTR is handed over to the scratch object, so it must not also be put into a
    // BstrHolder, which would free it a second time.
    WriteOptional(s, put, field, [&](const std::string& v) { return scratch.text.WithAdopted(TextToBstr(v)); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalFloat*), const std::optional<double>& field, WriteScratch& scratch)
{
    WriteOptional(s, put, field, [&](double v) { return scratch.number.With(v); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalInt*), const std::optional<std::int32_t>& field, WriteScratch& scratch)
{
    WriteOptional(s, put, field, [&](std::int32_t v) { return scratch.integer.With(v); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalBool*), const std::optional<bool>& field, WriteScratch& scratch)
{
    // A C++ true converted directly would become 1, which the reader does not accept as
    // VARIANT_TRUE, so the two COM constants are chosen explicitly.
    WriteOptional(s, put, field, [&](bool v) { return scratch.flag.With(v ? VARIANT_TRUE : VARIANT_FALSE); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalDate*), const std::optional<TimePoint>& field, WriteScratch& scratch)
{
    WriteOptional(s, put, field, [&](const TimePoint& v) { return scratch.date.With(FileTimeToVariantTime(v)); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalGuid*), const std::optional<Uuid>& field, WriteScratch& scratch)
{
    WriteOptional(s, put, field, [&](const Uuid& v) {
        GUID guid;
        std::memcpy(&guid, v.bytes.data(), 16);
        return scratch.guid.With(guid);
    });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalFloatVector2D*), const std::optional<Vector2<double>>& field, WriteScratch& scratch)
{
    // Two objects are involved: the value object with the numbers, created anew for each field,
    // and the reused wrapper around it. The shared class objects are passed on for the creation of
    // the former.
    WriteOptional(s, put, field, [&](const Vector2<double>& v) { return scratch.vector.With(CreateFloatVector2D(v, &scratch.classes)); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalSize2DFloat*), const std::optional<std::pair<double, double>>& field, WriteScratch& scratch)
{
    WriteOptional(s, put, field, [&](const std::pair<double, double>& v) { return scratch.size.With(CreateSize2DFloat(v, &scratch.classes)); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalRangeFloat*), const std::optional<Range<double>>& field, WriteScratch& scratch)
{
    WriteOptional(s, put, field, [&](const Range<double>& v) { return scratch.range.With(CreateRangeFloat(v, &scratch.classes)); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalRectangleFloat*), const std::optional<Rectangle<double>>& field, WriteScratch& scratch)
{
    WriteOptional(s, put, field, [&](const Rectangle<double>& v) { return scratch.rectangle.With(CreateRectangleFloat(v, &scratch.classes)); });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IOptionalTransformationMatrix2D*), const std::optional<TransformMatrix>& field, WriteScratch& scratch)
{
    WriteOptional(s, put, field, [&](const TransformMatrix& v) {
        return scratch.matrix.With(CreateTransformationMatrix2D(v, &scratch.classes));
    });
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::ISize2DInt*), const Size2D<int>& field, WriteScratch& scratch)
{
    // The temporary smart pointer returned by the Create function lives until the end of the full
    // statement, so the object is still held while put runs. Storing only its .p for a later call
    // would leave a dangling pointer.
    ThrowIfFailed((s->*put)(CreateSize2DInt(field, &scratch.classes).p));
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IRectangleInt*), const Rectangle<int>& field, WriteScratch& scratch)
{
    ThrowIfFailed((s->*put)(CreateRectangleInt(field, &scratch.classes).p));
}
template <typename S>
void WriteField(S* s, HRESULT (S::*put)(Q::IPosition3D*), const Vector3<double>& field, WriteScratch& scratch)
{
    ThrowIfFailed((s->*put)(CreatePosition3D(field, &scratch.classes).p));
}

// Mirror image of QYR_READ_FIELD: the record is now source and the COM object target, and a local
// named scratch is needed as well. The put method's parameter type together with the record
// member's type selects the WriteField overload.
#define QYR_WRITE_FIELD(I, N, kind, idx) WriteField(target, &ML::I::put_##N, source.N, scratch);
// Lists have no put method: the macro fetches the existing collection with the getter, and
// WriteList adds to it.
#define QYR_WRITE_LIST(I, N, Coll, Item) WriteList(target, &ML::I::get_##N, source.N, scratch);

// Declared early for the same mutual dependence as ReadList: the item tables below can contain
// lists, and WriteList writes its elements through WriteItem.
template <typename S, typename Coll, typename Rec>
void WriteList(S* s, HRESULT (S::*get)(Coll**), const std::vector<Rec>& list, WriteScratch& scratch);

void WriteItem(ML::IShutter* target, const Shutter& source, WriteScratch& scratch) { QYR_METADATA_FIELDS_Shutter(QYR_WRITE_FIELD, QYR_WRITE_LIST) }
void WriteItem(ML::IGas* target, const Gas& source, WriteScratch& scratch) { QYR_METADATA_FIELDS_Gas(QYR_WRITE_FIELD, QYR_WRITE_LIST) }
void WriteItem(ML::IAperture* target, const Aperture& source, WriteScratch& scratch) { QYR_METADATA_FIELDS_Aperture(QYR_WRITE_FIELD, QYR_WRITE_LIST) }
void WriteItem(ML::IGasInjectionSystem* target, const GasInjectionSystem& source, WriteScratch& scratch)
{
    QYR_METADATA_FIELDS_GasInjectionSystem(QYR_WRITE_FIELD, QYR_WRITE_LIST)
}

// Items are appended to what the collection already holds; nothing is removed. An empty list adds
// nothing, yet the collection itself must still exist, or the call fails with E_POINTER.
template <typename S, typename Coll, typename Rec>
void WriteList(S* s, HRESULT (S::*get)(Coll**), const std::vector<Rec>& list, WriteScratch& scratch)
{
    ATL::CComPtr<Coll> collection;
    ThrowIfFailed((s->*get)(&collection));
    if (!collection)
        ThrowIfFailed(E_POINTER);
    for (const Rec& record : list) {
        ATL::CComPtr<typename CollectionItem<Coll>::Type> item;
        // Add creates the item inside the collection and hands it out to be filled. If a later
        // field fails, the partly written item is therefore not taken back here.
        ThrowIfFailed(collection->Add(&item));
        if (!item)
            ThrowIfFailed(E_POINTER);
        WriteItem(item.p, record, scratch);
    }
}

// A section object the writer needs; a getter that hands out none fails with E_POINTER.
template <typename I>
ATL::CComPtr<I> RequiredSectionOf(ML::IMetadata* metadata, HRESULT (ML::IMetadata::*get)(I**))
{
    // Reading can treat a missing section as "nothing there", but writing would lose data
    // silently, so the same null result becomes an error here.
    auto section = SectionOf(metadata, get);
    if (!section)
        ThrowIfFailed(E_POINTER);
    return section;
}

// Takes the base interface, so the three derived detector items can be passed without a cast. The
// specific fields follow separately at each call.
void WriteCommon(ML::IDetector* target, const Detector& source, WriteScratch& scratch) { QYR_METADATA_FIELDS_Detector(QYR_WRITE_FIELD, QYR_WRITE_LIST) }

} // namespace MetadataConversionDetail

// Defines two functions of the same name for each section. The one in MetadataConversionDetail
// takes a scratch, so that ToComMetadata can share one among all sections. The public one makes
// its own scratch for a caller who writes a single section. The number of parameters keeps the two
// apart.
#define QYR_WRITE_SECTION(Function, Record, Name, I)                                               \
    namespace MetadataConversionDetail {                                                           \
    void Function(const Record& source, ::MetadataLib::IMetadata* metadata, WriteScratch& scratch) \
    {                                                                                              \
        auto section = RequiredSectionOf(metadata, &ML::IMetadata::get_##Name);                    \
        ML::I* target = section.p;                                                                 \
        QYR_METADATA_FIELDS_##Name(QYR_WRITE_FIELD, QYR_WRITE_LIST)                                \
    }                                                                                              \
    }                                                                                              \
    void Function(const Record& source, ::MetadataLib::IMetadata* metadata)                        \
    {                                                                                              \
        WriteScratch scratch;                                                                      \
        MetadataConversionDetail::Function(source, metadata, scratch);                             \
    }
// Must list the same sections with the same record and interface types as the reading list, so
// that what is written can be read back.
QYR_WRITE_SECTION(WriteCore, CoreSection, Core, ICore)
QYR_WRITE_SECTION(WriteInstrument, InstrumentSection, Instrument, IInstrument)
QYR_WRITE_SECTION(WriteAcquisition, AcquisitionSection, Acquisition, IAcquisition)
QYR_WRITE_SECTION(WriteOptics, OpticsSection, Optics, IOptics)
QYR_WRITE_SECTION(WriteEnergyFilter, EnergyFilterSection, EnergyFilter, IEnergyFilter)
QYR_WRITE_SECTION(WriteStage, StageSection, Stage, IStage)
QYR_WRITE_SECTION(WriteScan, ScanSection, Scan, IScan)
QYR_WRITE_SECTION(WriteVacuum, VacuumSection, Vacuum, IVacuum)
QYR_WRITE_SECTION(WriteBinaryResult, BinaryResultSection, BinaryResult, IBinaryResult)
QYR_WRITE_SECTION(WriteSample, SampleSection, Sample, ISample)
#undef QYR_WRITE_SECTION

namespace MetadataConversionDetail {

// Chooses the Add method from the dynamic type of each record detector, the reverse of the
// interface queries in ReadDetectors.
void WriteDetectors(const std::vector<std::unique_ptr<Detector>>& detectors, ::MetadataLib::IMetadata* metadata,
                    WriteScratch& scratch)
{
    auto collection = RequiredSectionOf(metadata, &ML::IMetadata::get_Detectors);
    for (const auto& entry : detectors) {
        if (!entry)
            continue;   // a null entry is skipped; the others keep their order
        if (const auto* scanning = dynamic_cast<const ScanningDetector*>(entry.get())) {
            ATL::CComPtr<ML::IScanningDetector> item;
            ThrowIfFailed(collection->AddScanningDetector(&item));
            if (!item)
                ThrowIfFailed(E_POINTER);
            // The shared fields go through the base interface first; then the table of the
            // specific type runs with its own typed target and source.
            WriteCommon(item.p, *scanning, scratch);
            ML::IScanningDetector* target = item.p;
            const ScanningDetector& source = *scanning;
            QYR_METADATA_FIELDS_ScanningDetector(QYR_WRITE_FIELD, QYR_WRITE_LIST)
        } else if (const auto* analytical = dynamic_cast<const AnalyticalDetector*>(entry.get())) {
            ATL::CComPtr<ML::IAnalyticalDetector> item;
            ThrowIfFailed(collection->AddAnalyticalDetector(&item));
            if (!item)
                ThrowIfFailed(E_POINTER);
            WriteCommon(item.p, *analytical, scratch);
            ML::IAnalyticalDetector* target = item.p;
            const AnalyticalDetector& source = *analytical;
            QYR_METADATA_FIELDS_AnalyticalDetector(QYR_WRITE_FIELD, QYR_WRITE_LIST)
            const std::string key = "Detectors[" + analytical->DetectorName + "].SpectrumBeginEnergy";
            // Fetched for each analytical detector, even one without a begin energy, so such a
            // detector cannot be written to metadata that lacks a custom property collection.
            auto properties = RequiredSectionOf(metadata, &ML::IMetadata::get_CustomProperties);
            // The begin energy is not part of the detector item itself but is stored as a custom
            // property. Without a value no property is added, and ReadBeginEnergy then finds
            // nothing under the key.
            if (analytical->BeginEnergy) {
                BstrHolder name(TextToBstr(key));
                VariantHolder value;
                // VT_I4 with the number in lVal is the form that ReadBeginEnergy takes over
                // without conversion. The tag and the member that is set must match.
                value.value.vt = VT_I4;
                value.value.lVal = *analytical->BeginEnergy;
                ATL::CComPtr<ML::ICustomProperty> added;
                ThrowIfFailed(properties->Add(name.value, value.value, &added));
            }
        } else {
            // An imaging detector, or a plain Detector written as an imaging item.
            ATL::CComPtr<ML::IImagingDetector> item;
            ThrowIfFailed(collection->AddImagingDetector(&item));
            if (!item)
                ThrowIfFailed(E_POINTER);
            WriteCommon(item.p, *entry, scratch);
            // A plain Detector fails this cast, so only its shared fields are written. When read
            // back, an item of this kind becomes an ImagingDetector if it answers to that
            // interface alone.
            if (const auto* imaging = dynamic_cast<const ImagingDetector*>(entry.get())) {
                ML::IImagingDetector* target = item.p;
                const ImagingDetector& source = *imaging;
                QYR_METADATA_FIELDS_ImagingDetector(QYR_WRITE_FIELD, QYR_WRITE_LIST)
            }
        }
    }
}

// Does for the top-level collection what WriteList does for nested ones, with the same scratch
// passed down to the gas systems' own fields.
void WriteGasInjectionSystems(const std::vector<GasInjectionSystem>& systems, ::MetadataLib::IMetadata* metadata,
                              WriteScratch& scratch)
{
    auto collection = RequiredSectionOf(metadata, &ML::IMetadata::get_GasInjectionSystems);
    for (const GasInjectionSystem& system : systems) {
        ATL::CComPtr<ML::IGasInjectionSystem> item;
        ThrowIfFailed(collection->Add(&item));
        if (!item)
            ThrowIfFailed(E_POINTER);
        WriteItem(item.p, system, scratch);
    }
}

} // namespace MetadataConversionDetail

// Entry point for writing the detectors alone; the scratch lives just for this one call.
void WriteDetectors(const std::vector<std::unique_ptr<Detector>>& detectors, ::MetadataLib::IMetadata* metadata)
{
    WriteScratch scratch;
    MetadataConversionDetail::WriteDetectors(detectors, metadata, scratch);
}

void WriteGasInjectionSystems(const std::vector<GasInjectionSystem>& systems, ::MetadataLib::IMetadata* metadata)
{
    WriteScratch scratch;
    MetadataConversionDetail::WriteGasInjectionSystems(systems, metadata, scratch);
}

// Needs no scratch, since custom properties travel as VARIANTs and not as optional-value objects.
// It adds to the collection and does not remove properties already there.
void AddCustomProperties(const CustomPropertyMap& properties, ::MetadataLib::IMetadata* metadata)
{
    auto collection = RequiredSectionOf(metadata, &ML::IMetadata::get_CustomProperties);
    // The map's order is the ascending order of the names.
    for (const auto& [name, value] : properties) {
        // One holder per property, so whatever ToVariant allocated is released at the end of each
        // pass, also when Add fails.
        VariantHolder variant;
        ToVariant(&variant.value, value);
        // The length is checked against 2147483647 before the BSTR is made, so a longer name ends
        // in E_INVALIDARG and never reaches the string conversion or Add.
        if (name.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            ThrowIfFailed(E_INVALIDARG, L"ICustomProperties::Add");
        BstrHolder text(WideToBstr(name));
        ATL::CComPtr<ML::ICustomProperty> added;
        ThrowIfFailed(collection->Add(text.value, variant.value, &added));
    }
}

// Writes into an object supplied by the caller. The sections are written one after another with no
// rollback: if one throws, those before it are already in the metadata.
void ToComMetadata(const Metadata& record, ::MetadataLib::IMetadata* metadata)
{
    if (!metadata)
        ThrowIfFailed(E_POINTER);
    // One set of optional-value objects for the whole record.
    WriteScratch scratch;
    namespace D = MetadataConversionDetail;
    // The prefix D names the overloads that take the scratch. The public functions of the same
    // name would create a new scratch for every section.
    D::WriteCore(record.Core, metadata, scratch);
    D::WriteInstrument(record.Instrument, metadata, scratch);
    D::WriteAcquisition(record.Acquisition, metadata, scratch);
    D::WriteOptics(record.Optics, metadata, scratch);
    D::WriteEnergyFilter(record.EnergyFilter, metadata, scratch);
    D::WriteStage(record.Stage, metadata, scratch);
    D::WriteScan(record.Scan, metadata, scratch);
    D::WriteVacuum(record.Vacuum, metadata, scratch);
    D::WriteBinaryResult(record.BinaryResult, metadata, scratch);
    // Runs before AddCustomProperties, so the begin energy properties of the detectors are added
    // ahead of the entries from the record's own map.
    D::WriteDetectors(record.Detectors, metadata, scratch);
    D::WriteSample(record.Sample, metadata, scratch);
    D::WriteGasInjectionSystems(record.GasInjectionSystems, metadata, scratch);
    AddCustomProperties(record.CustomProperties, metadata);
}

} // namespace Qyr::MetadataLib::Com::Conversion

#undef QYR_READ_FIELD
#undef QYR_READ_LIST
#undef QYR_WRITE_FIELD
#undef QYR_WRITE_LIST
