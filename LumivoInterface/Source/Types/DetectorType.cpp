/*
 * Resolves detector names to shared descriptions of STEM, analytical, camera and virtual
 * detectors. A process-wide registry is filled with the fixed detectors on first use and grows
 * when a registering constructor runs or when FromName meets a new virtual detector number. The
 * static functions of DetectorType forward to it, and the pointers they hand out stay valid
 * because entries are not removed. Lookup tables for segment numbers, differences and EDS segments
 * are built once from registry entries. Equality and ordering look at kind and descriptor but not
 * at the name, and the tables depend on that.
 */
#include "Types/DetectorType.h"

#include "DetectorNames.h"
#include "Diagnostics/Exception.h"

#include <cctype>
#include <climits>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Qyr::Oskel::Types {

namespace DetectorTypeDetail {

namespace Names = Qyr::Oskel::DetectorNames;

// Reads a decimal integer the way the standard text-to-int conversion does (leading blanks, an
// optional sign, digits up to the first non-digit) with its messages.
long long ParseDecimal(const std::string& text)
{
    // The cast to unsigned char is needed because the character tests are undefined for negative
    // char values.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t firstDigit = i;
    long long value = 0;
    bool overflow = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // After an overflow the digits are still consumed but no longer added up, so a text of any
        // length cannot overflow the long long.
        if (!overflow) {
            value = value * 10 + (text[i] - '0');
            // The bound is one above INT_MAX so that "-2147483648" gets through. The sign is
            // applied later, and the second range check then refuses a positive 2147483648.
            if (value > 2147483648LL)
                overflow = true;
        }
    }
    // Reached without a digit for texts such as "", "+" or "abc".
    if (i == firstDigit)
        throw std::invalid_argument("invalid stoi argument");
    if (overflow)
        throw std::out_of_range("stoi argument out of range");
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        throw std::out_of_range("stoi argument out of range");
    return value;
}

// The second member of a segment is 0 for one that is added and 1 for one that is subtracted.
// Repeated indices collapse in the set.
std::set<DetectorSegment> Added(std::initializer_list<int> indices)
{
    std::set<DetectorSegment> segments;
    for (int index : indices)
        segments.insert({index, 0});
    return segments;
}

// Difference({0}, {2}) gives the segments {0, 0} and {2, 1}, which reads as segment 0 minus
// segment 2.
std::set<DetectorSegment> Difference(std::initializer_list<int> added, std::initializer_list<int> subtracted)
{
    std::set<DetectorSegment> segments = Added(added);
    for (int index : subtracted)
        segments.insert({index, 1});
    return segments;
}

std::string VirtualDetectorName(long long number)
{
    return Names::g_virtualDetectorPrefix + "-" + std::to_string(number);
}

} // namespace DetectorTypeDetail

// The registry: entries live in a deque, so their addresses never change. One lock guards
// lookups and the creation of on-demand entries.
class DetectorTypeRegistry {
public:
    // The registry is made by the first caller, and the language makes other threads wait until
    // its constructor has finished.
    static DetectorTypeRegistry& Instance()
    {
        static DetectorTypeRegistry registry;
        return registry;
    }

    // Adds a copy unless an entry with the same name and an equal descriptor exists. The name is
    // compared separately because equality ignores it. An entry with a known name but another
    // descriptor is appended, yet lookups by name go on returning the older one.
    void Register(const DetectorType& type)
    {
        std::lock_guard lock(m_mutex);
        for (const DetectorType& entry : m_entries) {
            if (entry.m_name == type.m_name && entry == type)
                return;
        }
        m_entries.push_back(type);
    }

    const DetectorType* FindByName(const std::string& requested)
    {
        std::lock_guard lock(m_mutex);
        return FindLocked(requested);
    }

    // Unlike FindByName, this creates a missing virtual detector and throws for other unknown
    // names. The lock is held from the first lookup to the insertion, so two threads asking for
    // the same number cannot both add it.
    const DetectorType* FromName(const std::string& name)
    {
        namespace Detail = DetectorTypeDetail;
        std::lock_guard lock(m_mutex);
        if (const DetectorType* found = FindLocked(name))
            return found;
        // The length is tested first so that the two character accesses stay within the name.
        if (name.size() < 2 || name[0] != 'V' || name[1] != 'D')
            throw std::runtime_error("Detector display name not found.");
        // The number starts at the fourth character, whatever the third one is: "VD-7" gives 7.
        // "VD" and "VD-" pass an empty text on, which ParseDecimal refuses with invalid_argument.
        const long long number = Detail::ParseDecimal(name.size() > 3 ? name.substr(3) : std::string());
        // The stored index is one less than the number and must still fit 32 bits, which rules out
        // INT_MIN. The subtraction is done in long long and cannot overflow.
        if (number - 1 < INT_MIN)
            throw std::out_of_range("stoi argument out of range");
        // The entry is named by its number; a differently spelt request finds it there.
        const std::string rebuilt = Detail::VirtualDetectorName(number);
        // "VD-07" also yields 7, so the second lookup keeps another spelling from adding a second
        // entry for the same number.
        if (const DetectorType* found = FindLocked(rebuilt))
            return found;
        // Nothing but the number is known for a detector made on demand, so its pattern has a zero
        // centre and zero radii, and its value is NaN.
        const VirtualDetectorCircularPattern pattern(AnnularShape({0.0, 0.0}, 0.0, 0.0, {0.0, 0.0, 0.0, 0.0}));
        VirtualDetectorDescriptor descriptor(VirtualDetectorType::CircularPattern, static_cast<std::int32_t>(number - 1),
                                             1, 3, std::numeric_limits<double>::quiet_NaN(),
                                             std::unique_ptr<IVirtualDetectorPattern>(pattern.Clone()));
        // Appending to a deque leaves references to its elements valid, so the returned address
        // and the earlier ones hold.
        m_entries.push_back(DetectorType(std::move(descriptor), DetectorKind::Virtual, rebuilt));
        return &m_entries.back();
    }

    std::size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

private:
    // Entries are made with the constructor that takes a finished descriptor, because the
    // registering constructors call Instance() and would enter it again while the registry is
    // still being initialised. The order matters where names repeat, since the first match wins.
    DetectorTypeRegistry()
    {
        namespace Names = DetectorNames;
        const auto stem = [this](const std::string& name, StemDetectorType detector, std::set<DetectorSegment> segments) {
            m_entries.push_back(DetectorType(StemDetectorSelection{detector, std::move(segments)}, DetectorKind::Stem, name));
        };
        const auto analytical = [this](const std::string& name, AnalyticalDetectorType type) {
            m_entries.push_back(DetectorType(AnalyticalDetector(type), DetectorKind::Analytical, name));
        };
        // Giving an index also marks the detector as having one, so index 0 remains different from
        // the entry of the same type without an index.
        const auto indexed = [this](const std::string& name, AnalyticalDetectorType type, int index) {
            m_entries.push_back(DetectorType(AnalyticalDetector(type, index), DetectorKind::Analytical, name));
        };
        const auto camera = [this](const std::string& name, CameraType type) {
            m_entries.push_back(DetectorType(type, DetectorKind::Camera, name));
        };
        using DetectorTypeDetail::Added;
        using DetectorTypeDetail::Difference;

        stem(Names::g_haadf, StemDetectorType::HAADF, {});
        stem(Names::g_df4, StemDetectorType::DF4, {});
        stem(Names::g_df2, StemDetectorType::DF2, {});
        stem(Names::g_bf, StemDetectorType::BF, {});
        stem(Names::g_df4A, StemDetectorType::DF4, Added({0}));
        stem(Names::g_df4B, StemDetectorType::DF4, Added({1}));
        stem(Names::g_df4C, StemDetectorType::DF4, Added({2}));
        stem(Names::g_df4D, StemDetectorType::DF4, Added({3}));
        stem(Names::g_aMinusC, StemDetectorType::DF4, Difference({0}, {2}));
        stem(Names::g_bMinusD, StemDetectorType::DF4, Difference({1}, {3}));
        // Naming all four segments is not the same as an empty set: this entry and g_df4 compare
        // as different.
        stem(Names::g_df4Sum, StemDetectorType::DF4, Added({0, 1, 2, 3}));
        m_entries.push_back(DetectorType(VirtualDetectorDescriptor(VirtualDetectorType::Drift, 0, 0, 0, 0.0, nullptr),
                                         DetectorKind::Virtual, Names::g_driftDetector));
        camera(Names::g_vemra, CameraType::Vemra);
        camera(Names::g_kestro, CameraType::Kestro);
        camera(Names::g_oneView, CameraType::OneView);
        camera(Names::g_pixlet, CameraType::Pixlet);
        stem(Names::g_dfS, StemDetectorType::DFS, {});
        // The DFS segments are used in two groups, 0 to 3 and 4 to 7. The A to D entries below
        // join one segment of each, so A takes 0 and 4, and A minus C subtracts 2 and 6.
        stem(Names::g_dfI, StemDetectorType::DFS, Added({0, 1, 2, 3}));
        stem(Names::g_dfO, StemDetectorType::DFS, Added({4, 5, 6, 7}));
        stem(Names::g_bfS, StemDetectorType::BFS, {});
        stem(Names::g_dfA, StemDetectorType::DFS, Added({0, 4}));
        stem(Names::g_dfB, StemDetectorType::DFS, Added({1, 5}));
        stem(Names::g_dfC, StemDetectorType::DFS, Added({2, 6}));
        stem(Names::g_dfD, StemDetectorType::DFS, Added({3, 7}));
        stem(Names::g_dfsAMinusC, StemDetectorType::DFS, Difference({0, 4}, {2, 6}));
        stem(Names::g_dfsBMinusD, StemDetectorType::DFS, Difference({1, 5}, {3, 7}));
        // The five entries share one name and differ in their index, so a lookup by name returns
        // index 0.
        for (int i = 0; i < 5; ++i)
            indexed(Names::g_gatanEels, AnalyticalDetectorType::GatanEels, i);
        analytical(Names::g_lonar, AnalyticalDetectorType::Lonar);
        analytical(Names::g_lonar30, AnalyticalDetectorType::Lonar30);
        analytical(Names::g_lonar60, AnalyticalDetectorType::Lonar60);
        analytical(Names::g_lonar100, AnalyticalDetectorType::Lonar100);
        analytical(Names::g_bivet, AnalyticalDetectorType::Bivet);
        analytical(Names::g_ardel, AnalyticalDetectorType::Ardel);
        analytical(Names::g_ardelG1, AnalyticalDetectorType::ArdelG1);
        int index = 0;
        for (const std::string* suffix : {&Names::g_ardelG11Suffix, &Names::g_ardelG12Suffix, &Names::g_ardelG13Suffix,
                                          &Names::g_ardelG14Suffix})
            indexed(Names::g_ardel + *suffix, AnalyticalDetectorType::ArdelG1, index++);
        analytical(Names::g_ardelG2, AnalyticalDetectorType::ArdelG2);
        // Each group numbers its segments from its own start; without the reset these would run
        // from 4 to 7.
        index = 0;
        for (const std::string* suffix : {&Names::g_ardelG21Suffix, &Names::g_ardelG22Suffix, &Names::g_ardelG23Suffix,
                                          &Names::g_ardelG24Suffix})
            indexed(Names::g_ardel + *suffix, AnalyticalDetectorType::ArdelG2, index++);
        analytical(Names::g_ardelG2Lite, AnalyticalDetectorType::ArdelG2Lite);
        analytical(Names::g_peakor, AnalyticalDetectorType::Peakor);
        index = 1;   // the Peakor segments count from one
        for (const std::string* suffix : {&Names::g_peakor1Suffix, &Names::g_peakor2Suffix, &Names::g_peakor3Suffix,
                                          &Names::g_peakor4Suffix, &Names::g_peakor5Suffix, &Names::g_peakor6Suffix})
            indexed(Names::g_peakor + *suffix, AnalyticalDetectorType::Peakor, index++);
    }

    // The caller must hold m_mutex. It is not locked here because FromName searches twice under
    // one lock and a std::mutex cannot be locked again by its owner. The scan follows the order of
    // registration and returns null when nothing matches.
    const DetectorType* FindLocked(const std::string& requested) const
    {
        // g_kestroService is an alias that is answered with the g_vemra entry.
        const std::string& name = requested == DetectorNames::g_kestroService ? DetectorNames::g_vemra : requested;
        for (const DetectorType& entry : m_entries) {
            if (entry.m_name == name)
                return &entry;
        }
        return nullptr;
    }

    // Guards m_entries in the public functions; the constructor runs before other threads can
    // reach the registry.
    std::mutex m_mutex;
    std::deque<DetectorType> m_entries;
};

namespace DetectorTypeDetail {

// The name must be one that the registry's constructor adds, because the lookup result is
// dereferenced directly.
const DetectorType& Registered(const std::string& name)
{
    return *DetectorTypeRegistry::Instance().FindByName(name);
}

// The numbers repeat between the DF4 and DFS families: A is 1 in both and A minus C is 5 in both.
// A number therefore identifies a detector only within a given list, which is why FromId takes
// one.
const std::map<DetectorType, int>& SegmentNumbers()
{
    static const std::map<DetectorType, int> table{
        {Registered(Names::g_df4A), 1}, {Registered(Names::g_df4B), 2}, {Registered(Names::g_df4C), 3},
        {Registered(Names::g_df4D), 4}, {Registered(Names::g_dfA), 1},  {Registered(Names::g_dfB), 2},
        {Registered(Names::g_dfC), 3},  {Registered(Names::g_dfD), 4},  {Registered(Names::g_aMinusC), 5},
        {Registered(Names::g_bMinusD), 6}, {Registered(Names::g_dfsAMinusC), 5}, {Registered(Names::g_dfsBMinusD), 6},
    };
    return table;
}

// Maps each difference detector to the detector it starts from and the one taken away, in that
// order.
const std::map<DetectorType, std::pair<DetectorType, DetectorType>>& Differences()
{
    static const std::map<DetectorType, std::pair<DetectorType, DetectorType>> table{
        {Registered(Names::g_aMinusC), {Registered(Names::g_df4A), Registered(Names::g_df4C)}},
        {Registered(Names::g_bMinusD), {Registered(Names::g_df4B), Registered(Names::g_df4D)}},
        {Registered(Names::g_dfsAMinusC), {Registered(Names::g_dfA), Registered(Names::g_dfC)}},
        {Registered(Names::g_dfsBMinusD), {Registered(Names::g_dfB), Registered(Names::g_dfD)}},
    };
    return table;
}

// A list and not a map, because the keys 0 to 4 occur twice. EdsSegmentEntry takes the first
// match, so the order of the rows decides: 0 to 4 give the g_ardel rows, and 5 and 6 reach the
// g_peakor ones.
const std::vector<std::pair<int, DetectorType>>& EdsSegments()
{
    static const std::vector<std::pair<int, DetectorType>> table{
        {0, Registered(Names::g_ardel)},
        {1, Registered(Names::g_ardel + Names::g_ardelG21Suffix)},
        {2, Registered(Names::g_ardel + Names::g_ardelG22Suffix)},
        {3, Registered(Names::g_ardel + Names::g_ardelG23Suffix)},
        {4, Registered(Names::g_ardel + Names::g_ardelG24Suffix)},
        {0, Registered(Names::g_peakor)},
        {1, Registered(Names::g_peakor + Names::g_peakor1Suffix)},
        {2, Registered(Names::g_peakor + Names::g_peakor2Suffix)},
        {3, Registered(Names::g_peakor + Names::g_peakor3Suffix)},
        {4, Registered(Names::g_peakor + Names::g_peakor4Suffix)},
        {5, Registered(Names::g_peakor + Names::g_peakor5Suffix)},
        {6, Registered(Names::g_peakor + Names::g_peakor6Suffix)},
    };
    return table;
}

const DetectorType& EdsSegmentEntry(EdsSegmentType segment)
{
    for (const auto& [key, type] : EdsSegments()) {
        if (key == static_cast<int>(segment))
            return type;
    }
    // Reached for values outside 0 to 6.
    throw std::out_of_range("Cannot find key");
}

// Orders first by the kind of descriptor held, then by its fields. It must use the same fields as
// DescriptorEqual, or the maps could treat unequal detectors as one key.
bool DescriptorLess(const DetectorDescriptor& a, const DetectorDescriptor& b)
{
    if (a.index() != b.index())
        return a.index() < b.index();
    switch (a.index()) {
    case 0: {
        const auto& x = std::get<0>(a);
        const auto& y = std::get<0>(b);
        if (x.m_detector != y.m_detector)
            return x.m_detector < y.m_detector;
        return x.m_segments < y.m_segments;
    }
    case 1: {
        const auto& x = std::get<1>(a);
        const auto& y = std::get<1>(b);
        if (x.m_type != y.m_type)
            return x.m_type < y.m_type;
        // With equal types, the detector without an index sorts before those that have one.
        if (x.m_hasIndex != y.m_hasIndex)
            return !x.m_hasIndex;
        return x.m_index < y.m_index;
    }
    case 2:
        return std::get<2>(a) < std::get<2>(b);
    // Virtual detectors are ordered by type and index alone. The parameters, value and pattern are
    // left out; a NaN value would not even equal itself and could not serve in an ordering.
    default: {
        const auto& x = std::get<3>(a);
        const auto& y = std::get<3>(b);
        if (x.m_type != y.m_type)
            return x.m_type < y.m_type;
        return x.m_index < y.m_index;
    }
    }
}

// The index test comes first because std::get throws when a variant holds another alternative.
bool DescriptorEqual(const DetectorDescriptor& a, const DetectorDescriptor& b)
{
    if (a.index() != b.index())
        return false;
    switch (a.index()) {
    case 0:
        return std::get<0>(a).m_detector == std::get<0>(b).m_detector &&
               std::get<0>(a).m_segments == std::get<0>(b).m_segments;
    case 1:
        return std::get<1>(a).m_type == std::get<1>(b).m_type && std::get<1>(a).m_hasIndex == std::get<1>(b).m_hasIndex &&
               std::get<1>(a).m_index == std::get<1>(b).m_index;
    case 2:
        return std::get<2>(a) == std::get<2>(b);
    default:
        return std::get<3>(a).m_type == std::get<3>(b).m_type && std::get<3>(a).m_index == std::get<3>(b).m_index;
    }
}

} // namespace DetectorTypeDetail

AnalyticalDetector::AnalyticalDetector(AnalyticalDetectorType type)
    : m_type(type)
{
}

AnalyticalDetector::AnalyticalDetector(AnalyticalDetectorType type, std::int32_t index)
    : m_type(type), m_hasIndex(true), m_index(index)
{
}

AnalyticalDetector::~AnalyticalDetector() = default;

IVirtualDetectorPattern::~IVirtualDetectorPattern() = default;

VirtualDetectorCircularPattern::VirtualDetectorCircularPattern(const AnnularShape& shape)
    : m_shape(shape)
{
}

// The caller owns the returned object; the callers here put it into a unique_ptr at once.
IVirtualDetectorPattern* VirtualDetectorCircularPattern::Clone() const
{
    return new VirtualDetectorCircularPattern(*this);
}

std::vector<PatternProperty> VirtualDetectorCircularPattern::GetCustomProperties() const
{
    // Lengths are reported as fractions of 4096, so a centre x of 1024 becomes 0.25.
    constexpr double scale = 1.0 / 4096.0;
    std::vector<PatternProperty> properties;
    properties.reserve(5);
    properties.emplace_back("VirtualDetector.ShapeType", std::wstring(L"Circular"));
    properties.emplace_back("VirtualDetector.Annular.x", m_shape.GetCenter().x * scale);
    properties.emplace_back("VirtualDetector.Annular.y", m_shape.GetCenter().y * scale);
    properties.emplace_back("VirtualDetector.Annular.innerRadius", m_shape.GetInnerRadius() * scale);
    properties.emplace_back("VirtualDetector.Annular.outerRadius", m_shape.GetOuterRadius() * scale);
    return properties;
}

VirtualDetectorDescriptor::VirtualDetectorDescriptor()
    : m_value(std::numeric_limits<double>::quiet_NaN())
{
}

// Takes over the pattern but keeps it only for CircularPattern; with another type it is destroyed
// along with the argument. The copy constructor keeps the same rule.
VirtualDetectorDescriptor::VirtualDetectorDescriptor(VirtualDetectorType type, std::int32_t index, std::int32_t parameterA,
                                                     std::int32_t parameterB, double value,
                                                     std::unique_ptr<IVirtualDetectorPattern> pattern)
    : m_type(type), m_parameterA(parameterA), m_parameterB(parameterB), m_parameterC(0), m_value(value),
      m_pattern(type == VirtualDetectorType::CircularPattern ? std::move(pattern) : nullptr), m_index(index)
{
}

// The pattern is cloned so that the two descriptors do not share it. The null test matters because
// a moved-from descriptor keeps its CircularPattern type but has lost its pattern.
VirtualDetectorDescriptor::VirtualDetectorDescriptor(const VirtualDetectorDescriptor& other)
    : m_type(other.m_type), m_parameterA(other.m_parameterA), m_parameterB(other.m_parameterB),
      m_parameterC(other.m_parameterC), m_value(other.m_value),
      m_pattern(other.m_type == VirtualDetectorType::CircularPattern && other.m_pattern ? other.m_pattern->Clone() : nullptr),
      m_index(other.m_index)
{
}

VirtualDetectorDescriptor& VirtualDetectorDescriptor::operator=(const VirtualDetectorDescriptor& other)
{
    if (this != &other) {
        // The copy is finished before this object changes, so a clone that throws leaves it as it
        // was. The assignment from an rvalue picks the move operator and does not recurse.
        VirtualDetectorDescriptor copy(other);
        *this = std::move(copy);
    }
    return *this;
}

VirtualDetectorDescriptor::VirtualDetectorDescriptor(VirtualDetectorDescriptor&&) noexcept = default;
VirtualDetectorDescriptor& VirtualDetectorDescriptor::operator=(VirtualDetectorDescriptor&&) noexcept = default;
VirtualDetectorDescriptor::~VirtualDetectorDescriptor() = default;

DetectorType::DetectorType()
    : m_descriptor(VirtualDetectorDescriptor())
{
}

// Does not register the new object, which is what the registry needs for building its own entries.
DetectorType::DetectorType(DetectorDescriptor descriptor, DetectorKind kind, std::string name)
    : m_descriptor(std::move(descriptor)), m_kind(kind), m_name(std::move(name))
{
}

DetectorType::DetectorType(const std::string& name, AnalyticalDetectorType type, std::int32_t index)
    : m_descriptor(AnalyticalDetector(type, index)), m_kind(DetectorKind::Analytical), m_name(name)
{
    // All members are set by now, so the registry can store a complete copy. Creating an equal
    // detector under the same name again adds nothing.
    DetectorTypeRegistry::Instance().Register(*this);
}

DetectorType::DetectorType(const std::string& name, StemDetectorType detector, std::set<DetectorSegment> segments)
    : m_descriptor(StemDetectorSelection{detector, std::move(segments)}), m_kind(DetectorKind::Stem), m_name(name)
{
    DetectorTypeRegistry::Instance().Register(*this);
}

// The name is derived from the index, so index 0 gets number 1, the reverse of what FromName does.
// The index is widened before adding one so that the largest value does not overflow.
DetectorType::DetectorType(VirtualDetectorType type, std::int32_t index, std::int32_t parameterA, std::int32_t parameterB,
                           double value, const VirtualDetectorCircularPattern& pattern)
    : m_descriptor(VirtualDetectorDescriptor(type, index, parameterA, parameterB, value,
                                             std::unique_ptr<IVirtualDetectorPattern>(pattern.Clone()))),
      m_kind(DetectorKind::Virtual),
      m_name(DetectorTypeDetail::VirtualDetectorName(static_cast<long long>(index) + 1))
{
    // Equality ignores the pattern, so if this type and index are already registered under the
    // name, the older entry stays with its own pattern and parameters. This object still carries
    // the new ones.
    DetectorTypeRegistry::Instance().Register(*this);
}

// Not registered, yet equal to the first GatanEels entry, since type, index and kind agree and the
// name does not count.
DetectorType::DetectorType(EelsTag)
    : m_descriptor(AnalyticalDetector(AnalyticalDetectorType::GatanEels, 0)), m_kind(DetectorKind::Analytical), m_name("EELS")
{
}

// Copies the table's entry, including its name, and passes on out_of_range for a segment the table
// lacks.
DetectorType::DetectorType(EdsSegmentType segment)
    : DetectorType(DetectorTypeDetail::EdsSegmentEntry(segment))
{
}

DetectorType::DetectorType(const DetectorType&) = default;
DetectorType& DetectorType::operator=(const DetectorType&) = default;
DetectorType::DetectorType(DetectorType&&) noexcept = default;
DetectorType& DetectorType::operator=(DetectorType&&) noexcept = default;
DetectorType::~DetectorType() = default;

// Two detectors with different names can be equal; code that cares about the name has to compare
// it as well, as Register does.
bool DetectorType::operator==(const DetectorType& other) const
{
    return DetectorTypeDetail::DescriptorEqual(m_descriptor, other.m_descriptor) && m_kind == other.m_kind;
}

// Leaves the name out just as equality does, so a table lookup finds a detector whatever it is
// called.
bool DetectorType::operator<(const DetectorType& other) const
{
    if (m_kind != other.m_kind)
        return static_cast<std::int32_t>(m_kind) < static_cast<std::int32_t>(other.m_kind);
    return DetectorTypeDetail::DescriptorLess(m_descriptor, other.m_descriptor);
}

// Returns null for an unknown name and creates nothing.
const DetectorType* DetectorType::FindByName(const std::string& name)
{
    return DetectorTypeRegistry::Instance().FindByName(name);
}

const DetectorType* DetectorType::FromName(const std::string& name)
{
    return DetectorTypeRegistry::Instance().FromName(name);
}

int DetectorType::ToId(const DetectorType& type)
{
    const auto& table = DetectorTypeDetail::SegmentNumbers();
    const auto it = table.find(type);
    // Zero means that the detector has no segment number, as for a camera.
    return it == table.end() ? 0 : it->second;
}

// The result points into the caller's list and lives only as long as that does. The first match
// wins, so id 0 gives the first detector without a segment number.
const DetectorType* DetectorType::FromId(const std::vector<DetectorType>& types, int id)
{
    for (const DetectorType& type : types) {
        if (ToId(type) == id)
            return &type;
    }
    return nullptr;
}

// The pair is returned as copies. A detector that is not one of the four differences raises an
// exception.
std::pair<DetectorType, DetectorType> DetectorType::GetSubstractedDetectorTypes(const DetectorType& type)
{
    const auto& table = DetectorTypeDetail::Differences();
    const auto it = table.find(type);
    if (it == table.end())
        QYR_THROW(Exception::Error("Not found detector type"));
    return it->second;
}

int DetectorType::KindFromValue(EdsSegmentType segment)
{
    const int value = static_cast<int>(segment);
    // Zero is refused here although EdsSegments has rows for it, so only 1 to 6 pass through
    // unchanged.
    if (value < 1 || value > 6)
        throw std::out_of_range("Cannot find key");
    return value;
}

// Counts entries and not distinct names, and can grow while the program runs.
std::size_t DetectorType::RegisteredCount()
{
    return DetectorTypeRegistry::Instance().Count();
}

} // namespace Qyr::Oskel::Types
