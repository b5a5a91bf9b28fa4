#pragma once
// Test support: an image metadata record whose every field holds a value of its own, and a writer
// that puts a record into a metadata object of the metadata stand-in through its named setters.
// Both are driven by the stand-in's generated field table, so they share nothing with the
// position-driven reader they check.

#include "Qyr/Prismo/Unmanaged/ImageMetadata.h"

#include <MetadataLib/ComTypes.h>
#include <MetadataLib/MetadataLib.h>

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "MetadataFields.inc"

// The stand-in names six properties of the stage and binary-result sections differently from the
// record (its names are the data model's): the same positions, X for equal names and
// R(interface, stand-in name, record name) for the others.
#define GANTRY_TEST_FIELDS_Stage(X, R) \
    X(IStage, StagePosition, pos, 0) R(IStage, TiltAlpha, AlphaTilt) R(IStage, TiltBeta, BetaTilt) \
    X(IStage, Rotation, odouble, 3) X(IStage, HolderType, otext, 4) X(IStage, HolderTemperature, odouble, 5) \
    X(IStage, SampleLoader, otext, 6)

#define GANTRY_TEST_FIELDS_BinaryResult(X, R) \
    X(IBinaryResult, AcquisitionUnit, text, 0) X(IBinaryResult, CompositionType, text, 1) \
    X(IBinaryResult, ImageSize, osize, 2) X(IBinaryResult, DetectorIndex, oint, 3) X(IBinaryResult, Detector, otext, 4) \
    X(IBinaryResult, FilterType, otext, 5) X(IBinaryResult, RecursiveFilterCoefficient, odouble, 6) \
    X(IBinaryResult, FilterFrameCount, oint, 7) X(IBinaryResult, PixelSize, osize, 8) \
    R(IBinaryResult, PixelSizeXUnit, PixelUnitX) R(IBinaryResult, PixelSizeYUnit, PixelUnitY) \
    R(IBinaryResult, PixelSizeXUnitPrefixPower, PixelUnitPrefixPowerX) \
    R(IBinaryResult, PixelSizeYUnitPrefixPower, PixelUnitPrefixPowerY) X(IBinaryResult, Offset, ovec, 13) \
    X(IBinaryResult, IntensityScale, odouble, 14) X(IBinaryResult, IntensityScaleUnit, otext, 15) \
    X(IBinaryResult, IntensityScaleUnitPrefixPower, oint, 16) X(IBinaryResult, IntensityOffset, odouble, 17) \
    X(IBinaryResult, BlackLevel, odouble, 18) X(IBinaryResult, WhiteLevel, odouble, 19) X(IBinaryResult, Gamma, odouble, 20) \
    X(IBinaryResult, Sigma, odouble, 21) X(IBinaryResult, Encoding, text, 22) X(IBinaryResult, BitsPerPixel, oint, 23) \
    X(IBinaryResult, PixelValueMaximum, odouble, 24) X(IBinaryResult, PixelValueMinimum, odouble, 25) \
    X(IBinaryResult, PixelValueMean, odouble, 26) X(IBinaryResult, PixelValueStandardDeviation, odouble, 27) \
    X(IBinaryResult, Sharpness, odouble, 28) X(IBinaryResult, SharpnessAlgorithm, otext, 29) \
    X(IBinaryResult, DigitalContrast, odouble, 30) X(IBinaryResult, DigitalBrightness, odouble, 31) \
    X(IBinaryResult, ReferenceTransformation, omatrix, 32) X(IBinaryResult, AcquisitionArea, orect, 33)

namespace GantryTestSupport {

namespace KT = Qyr::Tem::Kelvo::Types;
using Qyr::Prismo::Unmanaged::ImageMetadata;

inline void Ok(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw std::runtime_error(std::string("metadata writer: ") + what + " failed");
}

// ---- values ----

struct Filler {
    int next = 1;
    void operator()(std::string& v) { v = "text-" + std::to_string(next++) + "-\xC5"; }
    void operator()(double& v) { v = next++ + 0.5; }
    void operator()(std::int32_t& v) { v = next++; }
    void operator()(bool& v) { v = (next++ % 2) == 0; }
    void operator()(KT::TimePoint& v) { v = KT::TimePoint(std::chrono::seconds(1577880000 + 3600 * next++)); }
    void operator()(KT::Uuid& v) { v.Bytes.fill(static_cast<std::uint8_t>(next++)); }
    void operator()(KT::Vector2<double>& v) { v = {next + 0.25, next + 0.75}; ++next; }
    void operator()(KT::Size2D<double>& v) { v = {next + 0.1, next + 0.2}; ++next; }
    void operator()(KT::Size2D<std::int32_t>& v) { v = {next, next + 1}; ++next; }
    void operator()(KT::Range<double>& v) { v = {next + 0.1, next + 0.9}; ++next; }
    void operator()(KT::Rectangle<double>& v) { v = {next + 1.0, next + 2.0, next + 3.0, next + 4.0}; ++next; }
    void operator()(KT::Rectangle<std::int32_t>& v) { v = {next, next + 1, next + 2, next + 3}; ++next; }
    void operator()(KT::Vector3<double>& v) { v = {next + 0.5, next + 1.5, next + 2.5}; ++next; }
    void operator()(KT::TransformMatrix& v) { v = {1.0 * next, 2.0, 3.0, 4.0, 5.0, 6.0 + next}; ++next; }
    template <typename E>
        requires std::is_enum_v<E>
    void operator()(E& v) { v = static_cast<E>(1 + next++ % 2); }
    template <typename T>
    void operator()(std::optional<T>& v)
    {
        v.emplace();
        (*this)(*v);
    }
};

#define GANTRY_TEST_FILL(I, N, kind, idx) fill(record.N);
#define GANTRY_TEST_NO_LIST(I, N, Coll, Item)
#define GANTRY_TEST_FILL_RENAMED(I, C, N) fill(record.N);

inline void FillCommon(KT::Detector& record, Filler& fill) { QYR_METADATA_FIELDS_Detector(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }

// Every field of every section present; two apertures, detectors imaging (two shutters),
// analytical, scanning in that order, one gas injection system with two gases.
inline ImageMetadata FullRecord()
{
    Filler fill;
    ImageMetadata m;
    { auto& record = m.Core; QYR_METADATA_FIELDS_Core(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }
    { auto& record = m.Instrument; QYR_METADATA_FIELDS_Instrument(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }
    { auto& record = m.Acquisition; QYR_METADATA_FIELDS_Acquisition(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }
    { auto& record = m.Optics; QYR_METADATA_FIELDS_Optics(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }
    { auto& record = m.EnergyFilter; QYR_METADATA_FIELDS_EnergyFilter(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }
    { auto& record = m.Stage; GANTRY_TEST_FIELDS_Stage(GANTRY_TEST_FILL, GANTRY_TEST_FILL_RENAMED) }
    { auto& record = m.Scan; QYR_METADATA_FIELDS_Scan(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }
    { auto& record = m.Vacuum; QYR_METADATA_FIELDS_Vacuum(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }
    { auto& record = m.BinaryResult; GANTRY_TEST_FIELDS_BinaryResult(GANTRY_TEST_FILL, GANTRY_TEST_FILL_RENAMED) }
    { auto& record = m.Sample; QYR_METADATA_FIELDS_Sample(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST) }
    for (int i = 0; i < 2; ++i) {
        KT::Aperture record;
        QYR_METADATA_FIELDS_Aperture(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST)
        m.Optics.Apertures.push_back(record);
    }
    {
        auto detector = std::make_shared<KT::ImagingDetector>();
        auto& record = *detector;
        FillCommon(record, fill);
        QYR_METADATA_FIELDS_ImagingDetector(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST)
        record.Shutters = {{"Pre-specimen", "Closed"}, {"Post-specimen", "Open"}};
        m.Detectors.push_back(detector);
    }
    {
        auto detector = std::make_shared<KT::AnalyticalDetector>();
        auto& record = *detector;
        FillCommon(record, fill);
        QYR_METADATA_FIELDS_AnalyticalDetector(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST)
        m.Detectors.push_back(detector);
    }
    {
        auto detector = std::make_shared<KT::ScanningDetector>();
        auto& record = *detector;
        FillCommon(record, fill);
        QYR_METADATA_FIELDS_ScanningDetector(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST)
        m.Detectors.push_back(detector);
    }
    {
        KT::GasInjectionSystem record;
        QYR_METADATA_FIELDS_GasInjectionSystem(GANTRY_TEST_FILL, GANTRY_TEST_NO_LIST)
        for (int i = 0; i < 2; ++i) {
            KT::Gas gas;
            fill(gas.CrucibleTemperature);
            fill(gas.GasType);
            record.Gases.push_back(gas);
        }
        m.GasInjectionSystems.push_back(record);
    }
    return m;
}

// ---- writing ----

// Each byte of the text becomes one UTF-16 unit (0-255).
inline ATL::CComBSTR Bstr(const std::string& bytes)
{
    std::wstring units;
    for (char c : bytes)
        units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return ATL::CComBSTR(static_cast<int>(units.size()), units.data());
}

// Days since 1899-12-30; 25569 is 1970-01-01. Whole seconds, centred in their second so that
// the day fraction cannot round below it.
inline DATE ToDate(KT::TimePoint value)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(value.time_since_epoch()).count();
    return 25569.0 + (static_cast<double>(seconds) + 0.25) / 86400.0;
}

inline ATL::CComBSTR Arg(const std::string& v) { return Bstr(v); }
inline double Arg(double v) { return v; }
inline LONG Arg(std::int32_t v) { return v; }
inline VARIANT_BOOL Arg(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }
inline DATE Arg(KT::TimePoint v) { return ToDate(v); }
inline GUID Arg(const KT::Uuid& v)
{
    GUID g;
    std::memcpy(&g, v.Bytes.data(), sizeof(g));
    return g;
}
template <typename E>
    requires std::is_enum_v<E>
LONG Arg(E v)
{
    return static_cast<LONG>(v);
}

namespace Q = QyrComTypesLib;

inline void SetComponents(Q::IFloatVector2D* o, const KT::Vector2<double>& v) { o->put_X(v.x); o->put_Y(v.y); }
inline void SetComponents(Q::ISize2DFloat* o, const KT::Size2D<double>& v) { o->put_Width(v.X); o->put_Height(v.Y); }
inline void SetComponents(Q::ISize2DInt* o, const KT::Size2D<std::int32_t>& v) { o->put_Width(v.X); o->put_Height(v.Y); }
inline void SetComponents(Q::IRangeFloat* o, const KT::Range<double>& v) { o->put_Begin(v.Begin); o->put_End(v.End); }
inline void SetComponents(Q::IRectangleFloat* o, const KT::Rectangle<double>& v)
{
    o->put_Left(v.Left); o->put_Top(v.Top); o->put_Right(v.Right); o->put_Bottom(v.Bottom);
}
inline void SetComponents(Q::IRectangleInt* o, const KT::Rectangle<std::int32_t>& v)
{
    o->put_Left(v.Left); o->put_Top(v.Top); o->put_Right(v.Right); o->put_Bottom(v.Bottom);
}
inline void SetComponents(Q::IPosition3D* o, const KT::Vector3<double>& v) { o->put_X(v.X); o->put_Y(v.Y); o->put_Z(v.Z); }
inline void SetComponents(Q::ITransformationMatrix2D* o, const KT::TransformMatrix& v)
{
    o->put_A11(v.A11); o->put_A12(v.A12); o->put_A13(v.A13); o->put_A21(v.A21); o->put_A22(v.A22); o->put_A23(v.A23);
}

template <typename I>
ATL::CComPtr<I> NewValue(const CLSID& clsid)
{
    ATL::CComPtr<I> value;
    Ok(::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(I), reinterpret_cast<void**>(&value)), "creating a value");
    return value;
}
inline ATL::CComPtr<Q::IFloatVector2D> Arg(const KT::Vector2<double>& v)
{
    auto o = NewValue<Q::IFloatVector2D>(Q::CLSID_FloatVector2D); SetComponents(o, v); return o;
}
inline ATL::CComPtr<Q::ISize2DFloat> Arg(const KT::Size2D<double>& v)
{
    auto o = NewValue<Q::ISize2DFloat>(Q::CLSID_Size2DFloat); SetComponents(o, v); return o;
}
inline ATL::CComPtr<Q::IRangeFloat> Arg(const KT::Range<double>& v)
{
    auto o = NewValue<Q::IRangeFloat>(Q::CLSID_RangeFloat); SetComponents(o, v); return o;
}
inline ATL::CComPtr<Q::IRectangleFloat> Arg(const KT::Rectangle<double>& v)
{
    auto o = NewValue<Q::IRectangleFloat>(Q::CLSID_RectangleFloat); SetComponents(o, v); return o;
}
inline ATL::CComPtr<Q::ITransformationMatrix2D> Arg(const KT::TransformMatrix& v)
{
    auto o = NewValue<Q::ITransformationMatrix2D>(Q::CLSID_TransformationMatrix2D); SetComponents(o, v); return o;
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename V>
concept PlainValueObject = std::is_same_v<V, KT::Vector3<double>> || std::is_same_v<V, KT::Size2D<std::int32_t>> ||
                           std::is_same_v<V, KT::Rectangle<std::int32_t>>;

// One field through its getter and setter: an optional is the getter's optional object made
// present; a plain value object is the getter's copy with its components set; absent stays absent.
template <typename I, typename G, typename S, typename V>
void WriteField(I* object, HRESULT (I::*get)(G*), HRESULT (I::*put)(S), const V& value)
{
    if constexpr (IsOptional<V>::value) {
        if (!value)
            return;
        ATL::CComPtr<std::remove_pointer_t<G>> optional;
        Ok((object->*get)(&optional.p), "optional getter");
        auto arg = Arg(*value);
        Ok(optional->put_Value(arg), "put_Value");
        Ok((object->*put)(optional), "optional setter");
    } else if constexpr (PlainValueObject<V>) {
        ATL::CComPtr<std::remove_pointer_t<G>> part;
        Ok((object->*get)(&part.p), "value getter");
        SetComponents(part, value);
        Ok((object->*put)(part), "value setter");
    } else {
        auto arg = Arg(value);
        Ok((object->*put)(arg), "setter");
    }
}

#define GANTRY_TEST_WRITE(I, N, kind, idx) WriteField(object, &MetadataLib::I::get_##N, &MetadataLib::I::put_##N, record.N);
#define GANTRY_TEST_WRITE_RENAMED(I, C, N) WriteField(object, &MetadataLib::I::get_##C, &MetadataLib::I::put_##C, record.N);

inline void WriteItem(MetadataLib::IAperture* object, const KT::Aperture& record)
{
    QYR_METADATA_FIELDS_Aperture(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
}
inline void WriteItem(MetadataLib::IShutter* object, const KT::Shutter& record)
{
    QYR_METADATA_FIELDS_Shutter(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
}
inline void WriteItem(MetadataLib::IGas* object, const KT::Gas& record) { QYR_METADATA_FIELDS_Gas(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST) }

inline void WriteItem(MetadataLib::IGasInjectionSystem* object, const KT::GasInjectionSystem& record);

template <typename Coll, typename Item, typename I, typename V>
void WriteList(I* object, HRESULT (I::*get)(Coll**), const std::vector<V>& items)
{
    ATL::CComPtr<Coll> collection;
    Ok((object->*get)(&collection.p), "collection getter");
    for (const auto& value : items) {
        ATL::CComPtr<Item> item;
        Ok(collection->Add(&item.p), "Add");
        WriteItem(item.p, value);
    }
}

#define GANTRY_TEST_WRITE_LIST(I, N, Coll, Item) \
    WriteList<MetadataLib::Coll, MetadataLib::Item>(object, &MetadataLib::I::get_##N, record.N);

inline void WriteItem(MetadataLib::IGasInjectionSystem* object, const KT::GasInjectionSystem& record)
{
    QYR_METADATA_FIELDS_GasInjectionSystem(GANTRY_TEST_WRITE, GANTRY_TEST_WRITE_LIST)
}

inline void WriteCommon(MetadataLib::IDetector* object, const KT::Detector& record)
{
    QYR_METADATA_FIELDS_Detector(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
}

template <typename Section, typename Record>
void WriteSection(MetadataLib::IMetadata* metadata, HRESULT (MetadataLib::IMetadata::*get)(Section**), const Record& record,
                  void (*write)(Section*, const Record&))
{
    ATL::CComPtr<Section> section;
    Ok((metadata->*get)(&section.p), "section getter");
    write(section, record);
}

// Writes every field of `m` into a fresh metadata object of the stand-in.
inline void WriteMetadata(const ImageMetadata& m, MetadataLib::IMetadata* metadata)
{
    using namespace MetadataLib;
    WriteSection<ICore, KT::Core>(metadata, &IMetadata::get_Core, m.Core, [](ICore* object, const KT::Core& record) {
        QYR_METADATA_FIELDS_Core(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
    });
    WriteSection<IInstrument, KT::Instrument>(metadata, &IMetadata::get_Instrument, m.Instrument,
                                              [](IInstrument* object, const KT::Instrument& record) {
                                                  QYR_METADATA_FIELDS_Instrument(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
                                              });
    WriteSection<IAcquisition, KT::Acquisition>(metadata, &IMetadata::get_Acquisition, m.Acquisition,
                                                [](IAcquisition* object, const KT::Acquisition& record) {
                                                    QYR_METADATA_FIELDS_Acquisition(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
                                                });
    WriteSection<IOptics, KT::Optics>(metadata, &IMetadata::get_Optics, m.Optics, [](IOptics* object, const KT::Optics& record) {
        QYR_METADATA_FIELDS_Optics(GANTRY_TEST_WRITE, GANTRY_TEST_WRITE_LIST)
    });
    WriteSection<IEnergyFilter, KT::EnergyFilterSettings>(
        metadata, &IMetadata::get_EnergyFilter, m.EnergyFilter, [](IEnergyFilter* object, const KT::EnergyFilterSettings& record) {
            QYR_METADATA_FIELDS_EnergyFilter(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
        });
    WriteSection<IStage, KT::StageSettings>(metadata, &IMetadata::get_Stage, m.Stage, [](IStage* object, const KT::StageSettings& record) {
        GANTRY_TEST_FIELDS_Stage(GANTRY_TEST_WRITE, GANTRY_TEST_WRITE_RENAMED)
    });
    WriteSection<IScan, KT::ScanSettings>(metadata, &IMetadata::get_Scan, m.Scan, [](IScan* object, const KT::ScanSettings& record) {
        QYR_METADATA_FIELDS_Scan(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
    });
    WriteSection<IVacuum, KT::VacuumProperties>(metadata, &IMetadata::get_Vacuum, m.Vacuum,
                                                [](IVacuum* object, const KT::VacuumProperties& record) {
                                                    QYR_METADATA_FIELDS_Vacuum(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
                                                });
    WriteSection<IBinaryResult, KT::BinaryResult>(metadata, &IMetadata::get_BinaryResult, m.BinaryResult,
                                                  [](IBinaryResult* object, const KT::BinaryResult& record) {
                                                      GANTRY_TEST_FIELDS_BinaryResult(GANTRY_TEST_WRITE, GANTRY_TEST_WRITE_RENAMED)
                                                  });
    WriteSection<ISample, KT::Sample>(metadata, &IMetadata::get_Sample, m.Sample, [](ISample* object, const KT::Sample& record) {
        QYR_METADATA_FIELDS_Sample(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
    });
    ATL::CComPtr<IDetectors> detectors;
    Ok(metadata->get_Detectors(&detectors.p), "get_Detectors");
    for (const auto& detector : m.Detectors) {
        if (auto* imaging = dynamic_cast<const KT::ImagingDetector*>(detector.get())) {
            ATL::CComPtr<IImagingDetector> item;
            Ok(detectors->AddImagingDetector(&item.p), "AddImagingDetector");
            IImagingDetector* object = item.p;
            WriteCommon(object, *imaging);
            const auto& record = *imaging;
            QYR_METADATA_FIELDS_ImagingDetector(GANTRY_TEST_WRITE, GANTRY_TEST_WRITE_LIST)
        } else if (auto* analytical = dynamic_cast<const KT::AnalyticalDetector*>(detector.get())) {
            ATL::CComPtr<IAnalyticalDetector> item;
            Ok(detectors->AddAnalyticalDetector(&item.p), "AddAnalyticalDetector");
            IAnalyticalDetector* object = item.p;
            WriteCommon(object, *analytical);
            const auto& record = *analytical;
            QYR_METADATA_FIELDS_AnalyticalDetector(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
        } else if (auto* scanning = dynamic_cast<const KT::ScanningDetector*>(detector.get())) {
            ATL::CComPtr<IScanningDetector> item;
            Ok(detectors->AddScanningDetector(&item.p), "AddScanningDetector");
            IScanningDetector* object = item.p;
            WriteCommon(object, *scanning);
            const auto& record = *scanning;
            QYR_METADATA_FIELDS_ScanningDetector(GANTRY_TEST_WRITE, GANTRY_TEST_NO_LIST)
        }
    }
    {
        IMetadata* object = metadata;
        WriteList<IGasInjectionSystems, IGasInjectionSystem>(object, &IMetadata::get_GasInjectionSystems, m.GasInjectionSystems);
    }
}

// A new, empty metadata object of the stand-in.
inline ATL::CComPtr<MetadataLib::IMetadata> NewMetadata()
{
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    Ok(::CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(MetadataLib::IMetadata),
                          reinterpret_cast<void**>(&metadata)),
       "creating a metadata object");
    return metadata;
}

inline ATL::CComPtr<MetadataLib::IMetadata> MetadataOf(const ImageMetadata& m)
{
    auto metadata = NewMetadata();
    WriteMetadata(m, metadata);
    return metadata;
}

} // namespace GantryTestSupport
