#pragma once
// The archived form of the spectrum records: one serialize function per record, for saving
// through the portable archive and for loading from it or from boost's native binary archive.
// Saving always writes the current class versions; loading follows the stored version through
// the gates below, so every older layout still loads. Include this only where records are
// archived: it brings in boost.serialization.
//
// Class versions (all saved with class information, none tracked):
//   size_2d<int> 0, SpectrumHeader 1, spectrum_info 1, SpectrumAcquisitionInfo 4,
//   Optional<EDX> and Optional<EELS> 1, EdxSpectrumAcquisitionInfo 7, DetectorLocation 1,
//   EelsSpectrumAcquisitionInfo 2, vector of DetectorLocation 0.
// The list of azimuths of EDX versions 4 to 6 (a vector of double without class information)
// is only ever loaded; it is read in place by the EDX loader.

#include "PortableArchive.h"
#include "SpectrumRecords.h"

#include <boost/archive/detail/iserializer.hpp>
#include <boost/archive/detail/oserializer.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/serialization.hpp>
#include <boost/serialization/singleton.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace boost::archive {
class binary_iarchive;
}

BOOST_CLASS_VERSION(Qyr::Imaging::Spectrum::SpectrumHeader, 1)
BOOST_CLASS_VERSION(Qyr::Imaging::Spectrum::spectrum_info, 1)
BOOST_CLASS_VERSION(Qyr::Imaging::Spectrum::SpectrumAcquisitionInfo, 4)
BOOST_CLASS_VERSION(Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo, 7)
BOOST_CLASS_VERSION(Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo::DetectorLocation, 1)
BOOST_CLASS_VERSION(Qyr::Imaging::Spectrum::EelsSpectrumAcquisitionInfo, 2)

BOOST_CLASS_TRACKING(Qyr::Imaging::size_2d<int>, boost::serialization::track_never)
BOOST_CLASS_TRACKING(Qyr::Imaging::Spectrum::SpectrumHeader, boost::serialization::track_never)
BOOST_CLASS_TRACKING(Qyr::Imaging::Spectrum::spectrum_info, boost::serialization::track_never)
BOOST_CLASS_TRACKING(Qyr::Imaging::Spectrum::SpectrumAcquisitionInfo, boost::serialization::track_never)
BOOST_CLASS_TRACKING(Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo, boost::serialization::track_never)
BOOST_CLASS_TRACKING(Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo::DetectorLocation, boost::serialization::track_never)
BOOST_CLASS_TRACKING(Qyr::Imaging::Spectrum::EelsSpectrumAcquisitionInfo, boost::serialization::track_never)
BOOST_CLASS_TRACKING(std::vector<Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo::DetectorLocation>,
                     boost::serialization::track_never)

namespace boost::serialization {
template <class T>
struct version<Qyr::Imaging::Optional<T>> {
    typedef mpl::int_<1> type;
    typedef mpl::integral_c_tag tag;
    BOOST_STATIC_CONSTANT(int, value = 1);
};
template <class T>
struct tracking_level<Qyr::Imaging::Optional<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<track_never> type;
    BOOST_STATIC_CONSTANT(int, value = track_never);
};
} // namespace boost::serialization

namespace Qyr::Imaging::Spectrum::SerializationDetail {

// Stored element counts are checked before anything is allocated: a count above `cap`, or one
// whose elements (at least `minBytes` each) cannot fit into the rest of the stream, is refused
// with the archive's input-stream error.
void RefuseStoredCount();

// boost's native binary archive keeps its stream buffer to itself; ReadSpectrumHeaderNative
// names it for the archive it reads from, so the counts of that stream can be checked against
// its length. Other native archives get the cap only.
class NativeBufferScope {
public:
    NativeBufferScope(const void* archive, std::streambuf* buffer);
    ~NativeBufferScope();
    NativeBufferScope(const NativeBufferScope&) = delete;
    NativeBufferScope& operator=(const NativeBufferScope&) = delete;

private:
    const void* m_previousArchive;
    std::streambuf* m_previousBuffer;
};
std::streambuf* NativeBufferOf(const void* archive);

template <class Archive>
void CheckStoredCount(Archive& ar, std::uint64_t count, std::uint64_t minBytes, std::uint64_t cap)
{
    if (count > cap)
        RefuseStoredCount();
    if (minBytes == 0)
        return;
    std::streambuf* buffer = nullptr;
    if constexpr (std::is_same_v<Archive, PortableArchive::portable_iarchive>)
        buffer = &ar.buffer();
    else
        buffer = NativeBufferOf(&ar);
    if (!buffer)
        return;
    const auto remaining = PortableArchive::RemainingBytes(*buffer);
    if (remaining && count > *remaining / minBytes)
        RefuseStoredCount();
}

// Most detector heads (and azimuths) a record can hold: far above any real detector system,
// low enough that a corrupt count cannot claim much memory.
inline constexpr std::uint64_t kMaxDetectors = 4096;

template <class Archive, class E>
void SerializeEnum(Archive& ar, const char* name, E& value)
{
    std::int32_t stored = static_cast<std::int32_t>(value);
    ar & boost::serialization::make_nvp(name, stored);
    if constexpr (Archive::is_loading::value)
        value = static_cast<E>(stored);
}

// The azimuth list of EDX versions 4 to 6: a collection of doubles without class information.
// boost's native binary archive stores the values as one block, with an item version only in
// library versions 4 and 5; the portable archive stores them one by one after an item version
// (library version above 3).
template <class Archive>
void LoadAzimuthList(Archive& ar, std::vector<double>& values)
{
    boost::serialization::collection_size_type count;
    ar >> BOOST_SERIALIZATION_NVP(count);
    const auto library = ar.get_library_version();
    if constexpr (std::is_same_v<Archive, boost::archive::binary_iarchive>) {
        CheckStoredCount(ar, count, sizeof(double), kMaxDetectors);
        values.resize(count);
        if (library == boost::serialization::library_version_type(4) ||
            library == boost::serialization::library_version_type(5)) {
            boost::serialization::item_version_type itemVersion(0);
            ar >> BOOST_SERIALIZATION_NVP(itemVersion);
        }
        if (!values.empty())
            ar.load_binary(values.data(), values.size() * sizeof(double));
    } else {
        CheckStoredCount(ar, count, 1, kMaxDetectors);
        if (boost::serialization::library_version_type(3) < library) {
            boost::serialization::item_version_type itemVersion(0);
            ar >> BOOST_SERIALIZATION_NVP(itemVersion);
        }
        values.resize(count);
        for (double& value : values)
            ar >> boost::serialization::make_nvp("item", value);
    }
}

} // namespace Qyr::Imaging::Spectrum::SerializationDetail

namespace Qyr::Imaging {

template <class Archive>
void serialize(Archive& ar, size_2d<int>& size, const unsigned int)
{
    ar & boost::serialization::make_nvp("width", size.width);
    ar & boost::serialization::make_nvp("height", size.height);
}

template <class Archive, class T>
void serialize(Archive& ar, Optional<T>& optional, const unsigned int version)
{
    if constexpr (Archive::is_saving::value) {
        bool initialized = optional.initialized;
        ar & boost::serialization::make_nvp("initialized", initialized);
        if (initialized)
            ar & boost::serialization::make_nvp("value", optional.value);
    } else {
        bool initialized = false;
        if constexpr (std::is_same_v<Archive, boost::archive::binary_iarchive>) {
            // boost's native bool load asserts on any byte but 0 and 1: refuse it here instead.
            std::uint8_t stored = 0;
            ar & boost::serialization::make_nvp("initialized", stored);
            if (stored > 1)
                throw std::runtime_error("boolean load failed");
            initialized = stored == 1;
        } else {
            ar & boost::serialization::make_nvp("initialized", initialized);
        }
        if (!initialized) {
            optional.Reset();
            return;
        }
        if (version == 0 && boost::serialization::library_version_type(3) < ar.get_library_version()) {
            boost::serialization::item_version_type itemVersion(0);
            ar >> BOOST_SERIALIZATION_NVP(itemVersion);
        }
        optional.Engage();   // a fresh value starts from the defaults; an engaged one keeps its own
        ar & boost::serialization::make_nvp("value", optional.value);
    }
}

} // namespace Qyr::Imaging

namespace Qyr::Imaging::Spectrum {

template <class Archive>
void serialize(Archive& ar, SpectrumHeader& header, const unsigned int)
{
    using boost::serialization::make_nvp;
    ar & make_nvp("bin_count", header.bin_count);
    SerializationDetail::SerializeEnum(ar, "encoding", header.encoding);
    ar & make_nvp("info", header.info);
    ar & make_nvp("size", header.size);
    ar & make_nvp("dimensionality", header.dimensionality);
}

template <class Archive>
void serialize(Archive& ar, spectrum_info& info, const unsigned int)
{
    using boost::serialization::make_nvp;
    ar & make_nvp("offset", info.offset);
    ar & make_nvp("dispersion", info.dispersion);
    ar & make_nvp("stop_energy", info.stop_energy);
    ar & make_nvp("acquisition", info.acquisition);
}

template <class Archive>
void serialize(Archive& ar, SpectrumAcquisitionInfo& info, const unsigned int version)
{
    using boost::serialization::make_nvp;
    ar & make_nvp("high_tension", info.high_tension);
    ar & make_nvp("alpha_tilt", info.alpha_tilt);
    ar & make_nvp("beta_tilt", info.beta_tilt);
    ar & make_nvp("thickness", info.thickness);
    ar & make_nvp("edx", info.edx);
    ar & make_nvp("eels", info.eels);
    if (version > 1)
        ar & make_nvp("density", info.density);
    if (version > 2)
        SerializationDetail::SerializeEnum(ar, "sample_holder", info.sample_holder);
    if (version > 3)
        ar & make_nvp("emission_current", info.emission_current);
}

template <class Archive>
void serialize(Archive& ar, EdxSpectrumAcquisitionInfo::DetectorLocation& location, const unsigned int version)
{
    using boost::serialization::make_nvp;
    if (version == 0)
        return;   // version 0 held no fields
    ar & make_nvp("elevation", location.elevation);
    ar & make_nvp("tilt", location.tilt);
    ar & make_nvp("azimuth", location.azimuth);
    ar & make_nvp("distance", location.distance);
    ar & make_nvp("solid_angle", location.solid_angle);
}

// The detector list, as a boost collection: count, item version, then each location as an
// object (the first with the location's class preamble).
template <class Archive>
void serialize(Archive& ar, std::vector<EdxSpectrumAcquisitionInfo::DetectorLocation>& locations, const unsigned int)
{
    using boost::serialization::make_nvp;
    using Location = EdxSpectrumAcquisitionInfo::DetectorLocation;
    if constexpr (Archive::is_saving::value) {
        const boost::serialization::collection_size_type count(locations.size());
        ar << BOOST_SERIALIZATION_NVP(count);
        const boost::serialization::item_version_type item_version(boost::serialization::version<Location>::value);
        ar << BOOST_SERIALIZATION_NVP(item_version);
        for (const Location& location : locations)
            ar << make_nvp("item", location);
    } else {
        boost::serialization::collection_size_type count;
        ar >> BOOST_SERIALIZATION_NVP(count);
        // A location of class version 0 takes no bytes, so only the cap bounds the count.
        SerializationDetail::CheckStoredCount(ar, count, 0, SerializationDetail::kMaxDetectors);
        if (boost::serialization::library_version_type(3) < ar.get_library_version()) {
            boost::serialization::item_version_type item_version(0);
            ar >> BOOST_SERIALIZATION_NVP(item_version);
        }
        locations.reserve(count);
        locations.resize(count);
        for (Location& location : locations)
            ar >> make_nvp("item", location);
    }
}

template <class Archive>
void serialize(Archive& ar, EdxSpectrumAcquisitionInfo& edx, const unsigned int version)
{
    using boost::serialization::make_nvp;
    std::vector<double> azimuths;   // versions 4 to 6
    double azimuth = 0;             // versions 0 to 3
    double elevation = 0;           // versions 0 to 6
    if constexpr (Archive::is_saving::value) {
        ar & make_nvp("detectors", edx.detectors);
        ar & make_nvp("electronic_noise", edx.electronic_noise);
    } else if (version >= 7) {
        ar & make_nvp("detectors", edx.detectors);
        ar & make_nvp("electronic_noise", edx.electronic_noise);
    } else if (version >= 4) {
        SerializationDetail::LoadAzimuthList(ar, azimuths);
        ar & make_nvp("electronic_noise", edx.electronic_noise);
        ar & make_nvp("elevation", elevation);
    } else {
        ar & make_nvp("azimuth", azimuth);
        ar & make_nvp("electronic_noise", edx.electronic_noise);
        ar & make_nvp("elevation", elevation);
    }
    ar & make_nvp("extra_value_1", edx.extra_value_1);
    ar & make_nvp("extra_value_2", edx.extra_value_2);
    ar & make_nvp("input_counts", edx.input_counts);
    ar & make_nvp("live_time", edx.live_time);
    ar & make_nvp("output_counts", edx.output_counts);
    ar & make_nvp("pulse_pair_resolution_time", edx.pulse_pair_resolution_time);
    ar & make_nvp("real_time", edx.real_time);
    if constexpr (Archive::is_loading::value) {
        // Older layouts kept one azimuth per detector and one shared elevation; locations that
        // already existed keep their other fields.
        if (version < 7 && version >= 4) {
            edx.detectors.resize(azimuths.size());
            for (std::size_t i = 0; i < azimuths.size(); ++i) {
                edx.detectors[i].azimuth = azimuths[i];
                edx.detectors[i].elevation = elevation;
            }
        } else if (version < 4) {
            edx.detectors.resize(1);
            edx.detectors[0].azimuth = azimuth;
            edx.detectors[0].elevation = elevation;
        }
    }
    if (version > 1)
        ar & make_nvp("fano_factor", edx.fano_factor);
    if (version > 2)
        SerializationDetail::SerializeEnum(ar, "detector_preset", edx.detector_preset);
    if (version > 4) {
        ar & make_nvp("edspp_lew", edx.edspp_lew);
        ar & make_nvp("edspp_leco", edx.edspp_leco);
    }
    if (version > 5) {
        ar & make_nvp("input_counts_uncorrected", edx.input_counts_uncorrected);
        ar & make_nvp("shaping_time", edx.shaping_time);
        ar & make_nvp("nsr", edx.nsr);
    }
}

template <class Archive>
void serialize(Archive& ar, EelsSpectrumAcquisitionInfo& eels, const unsigned int version)
{
    using boost::serialization::make_nvp;
    ar & make_nvp("integration_time", eels.integration_time);
    ar & make_nvp("collection_angle", eels.collection_angle);
    SerializationDetail::SerializeEnum(ar, "detector_type", eels.detector_type);
    if (version > 1)
        ar & make_nvp("extra_angle", eels.extra_angle);
}

} // namespace Qyr::Imaging::Spectrum

// The serializers of the records are instantiated once, in SpectrumSerialization.cpp; every
// other file that archives records uses those instances instead of compiling its own.
#define QYR_SPECTRUM_RECORD_TYPES(X, Archive)                                                     \
    X(Archive, Qyr::Imaging::size_2d<int>)                                                        \
    X(Archive, Qyr::Imaging::Spectrum::SpectrumHeader)                                            \
    X(Archive, Qyr::Imaging::Spectrum::spectrum_info)                                             \
    X(Archive, Qyr::Imaging::Spectrum::SpectrumAcquisitionInfo)                                   \
    X(Archive, Qyr::Imaging::Optional<Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo>)        \
    X(Archive, Qyr::Imaging::Optional<Qyr::Imaging::Spectrum::EelsSpectrumAcquisitionInfo>)       \
    X(Archive, Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo)                                \
    X(Archive, Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo::DetectorLocation)              \
    X(Archive, Qyr::Imaging::Spectrum::EelsSpectrumAcquisitionInfo)                               \
    X(Archive, std::vector<Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo::DetectorLocation>)

#define QYR_SPECTRUM_EXTERN_INPUT_SERIALIZER(Archive, Type)                                       \
    extern template class boost::archive::detail::iserializer<Archive, Type>;                     \
    extern template class boost::serialization::singleton<boost::archive::detail::iserializer<Archive, Type>>;
#define QYR_SPECTRUM_EXTERN_OUTPUT_SERIALIZER(Archive, Type)                                      \
    extern template class boost::archive::detail::oserializer<Archive, Type>;                     \
    extern template class boost::serialization::singleton<boost::archive::detail::oserializer<Archive, Type>>;

QYR_SPECTRUM_RECORD_TYPES(QYR_SPECTRUM_EXTERN_INPUT_SERIALIZER, Qyr::Imaging::PortableArchive::portable_iarchive)
QYR_SPECTRUM_RECORD_TYPES(QYR_SPECTRUM_EXTERN_INPUT_SERIALIZER, boost::archive::binary_iarchive)
QYR_SPECTRUM_RECORD_TYPES(QYR_SPECTRUM_EXTERN_OUTPUT_SERIALIZER, Qyr::Imaging::PortableArchive::portable_oarchive)

#undef QYR_SPECTRUM_EXTERN_OUTPUT_SERIALIZER
#undef QYR_SPECTRUM_EXTERN_INPUT_SERIALIZER
