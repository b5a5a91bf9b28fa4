#pragma once
// The value with which the data model names a detector: a STEM detector or a combination of its
// segments, an analytical detector or one of its segments, a camera, or a virtual detector.
// Equality and order ignore the display name. A process-wide registry holds every known detector
// type (55 built-in entries and virtual detectors made on demand) for lookups by name.

#include "ExperimentExport.h"

#include "Types/EdsSegmentType.h"
#include "Types/Shape.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Qyr::Oskel::Types {

enum class DetectorKind : std::int32_t { None = 0, Stem = 1, Analytical = 2, Camera = 3, Virtual = 4 };

enum class StemDetectorType : std::int32_t { HAADF = 0, DF4 = 1, DF2 = 2, BF = 3, BFS = 4, DFS = 5 };

enum class AnalyticalDetectorType : std::int32_t {
    Lonar = 0, Lonar30 = 1, Lonar60 = 2, Lonar100 = 3, Bivet = 4, Ardel = 5, ArdelG1 = 6, ArdelG2 = 7,
    ArdelG2Lite = 8, GatanEels = 9, Peakor = 10
};

enum class CameraType : std::int32_t { Vemra = 0, Kestro = 1, Pixlet = 2, OneView = 3 };

enum class VirtualDetectorType : std::int32_t { None = 0, Drift = 1, CircularPattern = 2 };

// One segment of a STEM detector, added (m_subtract 0) or subtracted (1).
struct EXPERIMENT_EXPORT DetectorSegment {
    std::int32_t m_index = 0;
    std::int32_t m_subtract = 0;

    auto operator<=>(const DetectorSegment&) const = default;
};

// A whole STEM detector (no segments) or the sum of the listed segments.
struct EXPERIMENT_EXPORT StemDetectorSelection {
    StemDetectorType m_detector = StemDetectorType::HAADF;
    std::set<DetectorSegment> m_segments;
};

class EXPERIMENT_EXPORT AnalyticalDetector {
public:
    explicit AnalyticalDetector(AnalyticalDetectorType type);
    AnalyticalDetector(AnalyticalDetectorType type, std::int32_t index);
    AnalyticalDetector(const AnalyticalDetector&) = default;
    AnalyticalDetector& operator=(const AnalyticalDetector&) = default;
    virtual ~AnalyticalDetector();

    AnalyticalDetectorType m_type;
    bool m_hasIndex = false;
    std::int32_t m_index = -1;
};

// A name/value property describing a virtual detector's pattern.
using PatternProperty = std::pair<std::string, std::variant<double, std::wstring>>;

class EXPERIMENT_EXPORT IVirtualDetectorPattern {
public:
    virtual ~IVirtualDetectorPattern();
    virtual IVirtualDetectorPattern* Clone() const = 0;   // a new heap copy, owned by the caller
    virtual std::vector<PatternProperty> GetCustomProperties() const = 0;
    // The same description under the presenter bindings' name.
    std::vector<PatternProperty> Describe() const { return GetCustomProperties(); }
};

class EXPERIMENT_EXPORT VirtualDetectorCircularPattern : public IVirtualDetectorPattern {
public:
    explicit VirtualDetectorCircularPattern(const AnnularShape& shape);
    IVirtualDetectorPattern* Clone() const override;
    // "VirtualDetector.ShapeType" "Circular", then the centre, inner and outer radius, each / 4096.
    std::vector<PatternProperty> GetCustomProperties() const override;
    const AnnularShape& GetShape() const { return m_shape; }

private:
    AnnularShape m_shape;
};

// Parameters A, B and C and the value are carried only; nothing in the data model reads them.
// On-demand virtual detectors hold 1, 3, 0 and NaN, the default value 0, 0, 0 and NaN, the drift
// detector 0, 0, 0 and 0. C is always 0.
class EXPERIMENT_EXPORT VirtualDetectorDescriptor {
public:
    VirtualDetectorDescriptor();
    VirtualDetectorDescriptor(VirtualDetectorType type, std::int32_t index, std::int32_t parameterA,
                              std::int32_t parameterB, double value, std::unique_ptr<IVirtualDetectorPattern> pattern);
    // A copy owns a clone of the pattern only for a CircularPattern descriptor.
    VirtualDetectorDescriptor(const VirtualDetectorDescriptor& other);
    VirtualDetectorDescriptor& operator=(const VirtualDetectorDescriptor& other);
    VirtualDetectorDescriptor(VirtualDetectorDescriptor&&) noexcept;
    VirtualDetectorDescriptor& operator=(VirtualDetectorDescriptor&&) noexcept;
    ~VirtualDetectorDescriptor();

    VirtualDetectorType m_type = VirtualDetectorType::None;
    std::int32_t m_parameterA = 0;
    std::int32_t m_parameterB = 0;
    std::int32_t m_parameterC = 0;
    double m_value;
    std::unique_ptr<IVirtualDetectorPattern> m_pattern;
    std::int32_t m_index = -1;
};

using DetectorDescriptor = std::variant<StemDetectorSelection, AnalyticalDetector, CameraType, VirtualDetectorDescriptor>;

// Tag of the EELS spectrometer's constructor.
struct EelsTag {};

class EXPERIMENT_EXPORT DetectorType {
public:
    // Kind None, empty name, a virtual descriptor of type None.
    DetectorType();
    // The registering constructors: the registry keeps a copy of its own of the new value (never
    // the address of this object) unless an entry of the same name and value is registered.
    DetectorType(const std::string& name, AnalyticalDetectorType type, std::int32_t index);
    DetectorType(const std::string& name, StemDetectorType detector, std::set<DetectorSegment> segments);
    DetectorType(VirtualDetectorType type, std::int32_t index, std::int32_t parameterA, std::int32_t parameterB,
                 double value, const VirtualDetectorCircularPattern& pattern);
    // The EELS spectrometer: analytical type GatanEels, index 0, named "EELS"; not registered.
    explicit DetectorType(EelsTag);
    // A copy of the first EDS segment table entry for the segment type; out_of_range "Cannot find key".
    explicit DetectorType(EdsSegmentType segment);
    DetectorType(const DetectorType&);
    DetectorType& operator=(const DetectorType&);
    DetectorType(DetectorType&&) noexcept;
    DetectorType& operator=(DetectorType&&) noexcept;
    virtual ~DetectorType();

    const std::string& GetName() const { return m_name; }
    DetectorKind GetKind() const { return m_kind; }
    const DetectorDescriptor& GetDescriptor() const { return m_descriptor; }

    bool operator==(const DetectorType& other) const;
    bool operator!=(const DetectorType& other) const { return !(*this == other); }
    bool operator<(const DetectorType& other) const;

    // The first registered entry of that name ("KestroService" is looked up as "Vemra"), or null.
    static const DetectorType* FindByName(const std::string& name);
    // A registered entry, never null; a "VD-<n>" name that is not registered yet creates virtual
    // detector n. Throws runtime_error "Detector display name not found." for other unknown names.
    static const DetectorType* FromName(const std::string& name);
    // The segment number 1-6 of a segment or difference detector, else 0.
    static int ToId(const DetectorType& type);
    static const DetectorType* FromId(const std::vector<DetectorType>& types, int id);
    // (minuend, subtrahend) of a difference detector; throws "Not found detector type" otherwise.
    static std::pair<DetectorType, DetectorType> GetSubstractedDetectorTypes(const DetectorType& type);
    // The one-based segment number of EDS segment type 1-6; out_of_range "Cannot find key" otherwise.
    static int KindFromValue(EdsSegmentType segment);

    // Number of registered entries (built-in and on demand).
    static std::size_t RegisteredCount();

private:
    friend class DetectorTypeRegistry;
    DetectorType(DetectorDescriptor descriptor, DetectorKind kind, std::string name);

    DetectorDescriptor m_descriptor;
    DetectorKind m_kind = DetectorKind::None;
    std::string m_name;
};

} // namespace Qyr::Oskel::Types
