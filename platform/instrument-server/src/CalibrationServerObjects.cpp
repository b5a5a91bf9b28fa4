// The calibrations of the simulated microscope: the calibration server (Tabulor) with its table,
// reference frame and quantity maps, and the instrument's calibration object with its camera
// position factors. Both models live under the server mutex.
#include "ServerCore.h"
#include "TimedTransition.h"

#include "InstrumentServer/Calibrations.h"
#include "RaskCameraLib/RaskCameraLib.h"
#include "Tabulor/Tabulor.h"

#include <QyrClock/Clock.h>
#include <comstandin.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <vector>

namespace Qyr::InstrumentServer {

namespace CalibrationServerDetail {

using Detail::Server;

// Relative, not absolute: 1250 and 1250.001 count as the same display value, since 0.001 is below
// 1250 * 1e-6 = 0.00125.
constexpr double kDisplayTolerance = 1e-6;
// A table entry of 1000 is therefore found under the display value 1250, and a key that carries
// the nominal 1000 does not match that entry.
constexpr double kDisplayFactor = 1.25;   // the column's display value over the nominal one

// One edit of the table. Edits are appended and never rewritten, so the list may hold several for
// the same key and the last one decides.
struct Override {
    CalibrationKey key;
    std::optional<CalibrationEntry> entry;   // empty: removed
};

// The live state behind both COM objects and the controls. A calibration server object copies the
// overrides, the STEM matrix and the Vistrel size when it refreshes; everything else here is read
// live.
struct Model {
    std::vector<Override> overrides;
    std::array<double, 6> stemMatrix{2e-10, 0, 0, 0, 2e-10, 0};
    std::int32_t vistrelWidth = 2048;
    std::int32_t vistrelHeight = 2048;
    std::chrono::nanoseconds connectDelay{0};
    // First is reference frame to logical, second logical to physical. The map is empty until
    // ResetCalibrationsLocked fills it, and readers use at(), which throws for a quantity without
    // an entry.
    std::map<CalibrationQuantity, std::pair<QuantityMatrix, QuantityMatrix>> maps;
    std::map<std::wstring, double> positionFactors;
    // Zero means that no class is registered.
    DWORD classCookie = 0;
};

// Each matrix is row by row, {m11, m12, m21, m22}. The stigmators have an identity as their first
// matrix because their transform types only go between logical and physical values and never pass
// through the reference frame.
std::map<CalibrationQuantity, std::pair<QuantityMatrix, QuantityMatrix>> DefaultMaps()
{
    // Reference frame in metres at the specimen; logical values in the server's units.
    return {
        {CalibrationQuantity::BeamShift, {{1.02, 0.05, -0.04, 0.98}, {1.05, 0, 0, 0.95}}},
        {CalibrationQuantity::BeamTilt, {{2e3, 1e2, -1e2, 2e3}, {1e-3, 0, 0, 1e-3}}},
        {CalibrationQuantity::ImageShift, {{0.9, -0.1, 0.1, 0.9}, {0.5, 0, 0, 0.5}}},
        {CalibrationQuantity::DiffractionShift, {{4e3, 0, 0, 4e3}, {1e-3, 2e-5, -2e-5, 1e-3}}},
        {CalibrationQuantity::StageShift, {{-1.0, 0, 0, -1.0}, {1.0, 0, 0, 1.0}}},
        {CalibrationQuantity::StageTilt, {{50.0, 0, 0, 50.0}, {1.0, 0, 0, 1.0}}},
        {CalibrationQuantity::AlignBeamShift, {{0.8, 0.2, -0.2, 0.8}, {1.1, 0, 0, 1.1}}},
        {CalibrationQuantity::CondenserStigmator, {{1, 0, 0, 1}, {0.3, 0.01, -0.01, 0.3}}},
        {CalibrationQuantity::ObjectiveStigmator, {{1, 0, 0, 1}, {2e-7, 1e-8, -1e-8, 2e-7}}},
        {CalibrationQuantity::DiffractionStigmator, {{1, 0, 0, 1}, {0.4, 0, 0, 0.4}}},
    };
}

// The reference outlives the lock, so a caller must finish with it, and with any iterator or
// reference into it, before it releases the server mutex.
Model& State()
{
    static Model model;   // guarded by Server::mutex
    return model;
}

// Reads a numeric setting whether it is stored as a double or as a 32-bit integer. A missing
// setting and one of another type both give an empty result, so callers cannot tell them apart.
// The caller holds the server mutex.
std::optional<double> RealSettingLocked(const std::string& name)
{
    const auto& settings = Server::Instance().settings;
    const auto it = settings.find(name);
    if (it == settings.end())
        return std::nullopt;
    if (const auto* value = std::get_if<double>(&it->second))
        return *value;
    if (const auto* value = std::get_if<std::int32_t>(&it->second))
        return *value;
    return std::nullopt;
}

// The tolerance scales with the larger magnitude, so it works alike for magnifications and for
// camera lengths. Two zeros match, zero never matches a non-zero value, and NaN matches nothing.
bool SameDisplayValue(double a, double b)
{
    return std::abs(a - b) <= kDisplayTolerance * std::max(std::abs(a), std::abs(b));
}

// Only the display value is compared with a tolerance. The camera name must match exactly, letter
// case included; the case folding belongs to the seed alone.
bool SameKey(const CalibrationKey& a, const CalibrationKey& b)
{
    return a.camera == b.camera && a.modeType == b.modeType && SameDisplayValue(a.displayValue, b.displayValue) &&
           a.lensSeries == b.lensSeries && a.lorentz == b.lorentz && a.kiloVolts == b.kiloVolts;
}

// The seed: every configured camera, every display value of the magnification and camera-length
// tables, at the present high tension (kilovolts truncated); pixel size and matrix follow the
// display value.
std::optional<CalibrationEntry> SeedLocked(const CalibrationKey& key)
{
    // Camera names match without regard to letter case: the plug-in reports the screen camera
    // "vistrel" of the camera list as "Vistrel".
    auto lower = [](std::wstring text) {
        // Works on the by-value copy, so neither the camera list nor the key is altered.
        for (auto& c : text)
            c = static_cast<wchar_t>(std::towlower(c));
        return text;
    };
    const auto names = Detail::CameraNamesLocked();
    if (std::none_of(names.begin(), names.end(), [&](const std::wstring& name) { return lower(name) == lower(key.camera); }))
        return std::nullopt;
    const auto volts = RealSettingLocked("Source.HighTension");
    // With a high tension of 199900 V only keys with 199 kV are seeded. When the setting is
    // missing there are no seeds at all.
    if (!volts || static_cast<std::int32_t>(*volts / 1000.0) != key.kiloVolts)
        return std::nullopt;
    const auto& settings = Server::Instance().settings;
    // The key's lens series and Lorentz flag are not checked against the table: a match in any of
    // the six is enough, and the first match ends the search.
    for (const char* table : {"Optics.Magnifications.LM", "Optics.Magnifications.HM", "Optics.Magnifications.Lorentz",
                              "Optics.CameraLengths.LM", "Optics.CameraLengths.HM", "Optics.CameraLengths.Lorentz"}) {
        const auto it = settings.find(table);
        if (it == settings.end())
            continue;
        const auto* values = std::get_if<std::vector<double>>(&it->second);
        if (!values)
            continue;
        for (const double nominal : *values) {
            // The test for a positive nominal also protects the division below: a display value
            // that matches a positive number cannot be zero.
            if (nominal > 0 && SameDisplayValue(nominal * kDisplayFactor, key.displayValue)) {
                CalibrationEntry entry;
                // For a nominal 1000 the display value is 1250 and the pixel size 1e-5 / 1250 =
                // 8e-9. Status and date stay at the defaults of CalibrationEntry.
                const double size = 1e-5 / key.displayValue;
                entry.pixelSize = {size, size};
                // In radians, as the cosine and sine below need it: mode type 2 gives 0.02.
                entry.rotation = 0.01 * key.modeType;
                const double c = std::cos(entry.rotation), s = std::sin(entry.rotation);
                // A rotation scaled by the pixel size, with no offset in the third and sixth
                // elements. Its determinant is size squared, so PhysicalPixelMatrix gets exactly
                // this pixel size back from it.
                entry.referenceMatrix = {size * c, -size * s, 0, size * s, size * c, 0};
                return entry;
            }
        }
    }
    return std::nullopt;
}

// The live view of the table, overrides before seeds. The caller holds the server mutex, which
// both the list and the settings need.
std::optional<CalibrationEntry> FindLocked(const CalibrationKey& key)
{
    // Searched from the newest edit back. A removal returns its empty entry here and so ends the
    // search; falling through to the seed instead would bring a removed calibration back.
    for (auto it = State().overrides.rbegin(); it != State().overrides.rend(); ++it)
        if (SameKey(it->key, key))
            return it->entry;
    return SeedLocked(key);
}

// ---- linear algebra of the transforms -------------------------------------------------------

struct Vec {
    double x, y;
};

// Row-major product of matrix and column vector: {1, 2, 3, 4} applied to (1, 1) gives (3, 7).
Vec Apply(const QuantityMatrix& m, Vec v) { return {m[0] * v.x + m[1] * v.y, m[2] * v.x + m[3] * v.y}; }

// Returns false and leaves the output untouched when there is no inverse. Only a determinant of
// exactly zero, or one that is infinite or NaN, is refused; pixel matrices have determinants
// around 1e-20, so an absolute threshold here would reject valid ones.
bool Invert(const QuantityMatrix& m, QuantityMatrix& inverse)
{
    const double det = m[0] * m[3] - m[1] * m[2];
    if (det == 0 || !std::isfinite(det))
        return false;
    inverse = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det};
    return true;
}

// Camera pixels to the reference frame: (a11 x + a12 y, -(a21 x + a22 y)), as the plug-in's local
// transform, so the server's and the plug-in's routes agree.
QuantityMatrix PixelMatrix(const std::array<double, 6>& a) { return {a[0], a[1], -a[3], -a[4]}; }
// A physical pixel is a camera pixel in the reference frame's orientation: the pixel size
// (square root of the matrix's area) with y pointing the other way.
QuantityMatrix PhysicalPixelMatrix(const std::array<double, 6>& a)
{
    // The absolute value admits mirrored matrices, whose determinant is negative. The default STEM
    // matrix gives sqrt(4e-20) = 2e-10, and any rotation in the matrix drops out of the result.
    const double size = std::sqrt(std::abs(a[0] * a[4] - a[1] * a[3]));
    return {size, 0, 0, -size};
}

// The operations named "To" a pixel are the inverses of their counterparts. LogToPhys and
// ToPhysical compute the same thing, as do PhysToLog and FromPhysical.
enum class Op { PixelTo, ToPixel, PhysicalPixelTo, ToPhysicalPixel, LogToPhys, PhysToLog, Between, ToPhysical, FromPhysical };
// The two quantities differ only for Between; the other operations name the same quantity twice,
// so TransformMatrix can look up both without a special case.
struct Route {
    Op op;
    CalibrationQuantity from;
    CalibrationQuantity to;
};

// Translates the numeric transform type of the interface. The numbers are part of that interface
// and must not be reassigned; 40 to 43 have no route and give an empty result, like any number
// outside 0 to 59.
std::optional<Route> RouteOf(std::int32_t type)
{
    using Q = CalibrationQuantity;
    // Built once at the first call and constant afterwards, so it can be read without the server
    // mutex.
    static const std::map<std::int32_t, Route> routes = {
        {0, {Op::PixelTo, Q::BeamShift, Q::BeamShift}}, {1, {Op::ToPixel, Q::BeamShift, Q::BeamShift}},
        {2, {Op::LogToPhys, Q::BeamShift, Q::BeamShift}}, {3, {Op::PhysToLog, Q::BeamShift, Q::BeamShift}},
        {4, {Op::PixelTo, Q::BeamTilt, Q::BeamTilt}}, {5, {Op::ToPixel, Q::BeamTilt, Q::BeamTilt}},
        {6, {Op::LogToPhys, Q::BeamTilt, Q::BeamTilt}}, {7, {Op::PhysToLog, Q::BeamTilt, Q::BeamTilt}},
        {8, {Op::PixelTo, Q::ImageShift, Q::ImageShift}}, {9, {Op::ToPixel, Q::ImageShift, Q::ImageShift}},
        {10, {Op::LogToPhys, Q::ImageShift, Q::ImageShift}}, {11, {Op::PhysToLog, Q::ImageShift, Q::ImageShift}},
        {12, {Op::PixelTo, Q::StageShift, Q::StageShift}}, {13, {Op::ToPixel, Q::StageShift, Q::StageShift}},
        {14, {Op::Between, Q::ImageShift, Q::StageShift}}, {15, {Op::Between, Q::StageShift, Q::ImageShift}},
        {16, {Op::PixelTo, Q::DiffractionShift, Q::DiffractionShift}}, {17, {Op::ToPixel, Q::DiffractionShift, Q::DiffractionShift}},
        {18, {Op::LogToPhys, Q::DiffractionShift, Q::DiffractionShift}}, {19, {Op::PhysToLog, Q::DiffractionShift, Q::DiffractionShift}},
        {20, {Op::Between, Q::BeamShift, Q::StageShift}}, {21, {Op::Between, Q::StageShift, Q::BeamShift}},
        {22, {Op::PixelTo, Q::StageTilt, Q::StageTilt}}, {23, {Op::ToPixel, Q::StageTilt, Q::StageTilt}},
        {24, {Op::Between, Q::BeamTilt, Q::StageTilt}}, {25, {Op::Between, Q::StageTilt, Q::BeamTilt}},
        {26, {Op::Between, Q::DiffractionShift, Q::StageTilt}}, {27, {Op::Between, Q::StageTilt, Q::DiffractionShift}},
        {28, {Op::PhysicalPixelTo, Q::BeamShift, Q::BeamShift}}, {29, {Op::ToPhysicalPixel, Q::BeamShift, Q::BeamShift}},
        {30, {Op::PhysicalPixelTo, Q::BeamTilt, Q::BeamTilt}}, {31, {Op::ToPhysicalPixel, Q::BeamTilt, Q::BeamTilt}},
        {32, {Op::PhysicalPixelTo, Q::ImageShift, Q::ImageShift}}, {33, {Op::ToPhysicalPixel, Q::ImageShift, Q::ImageShift}},
        {34, {Op::PhysicalPixelTo, Q::StageShift, Q::StageShift}}, {35, {Op::ToPhysicalPixel, Q::StageShift, Q::StageShift}},
        {36, {Op::PhysicalPixelTo, Q::DiffractionShift, Q::DiffractionShift}},
        {37, {Op::ToPhysicalPixel, Q::DiffractionShift, Q::DiffractionShift}},
        {38, {Op::PhysicalPixelTo, Q::StageTilt, Q::StageTilt}}, {39, {Op::ToPhysicalPixel, Q::StageTilt, Q::StageTilt}},
        {44, {Op::ToPhysical, Q::CondenserStigmator, Q::CondenserStigmator}},
        {45, {Op::FromPhysical, Q::CondenserStigmator, Q::CondenserStigmator}},
        {46, {Op::ToPhysical, Q::ObjectiveStigmator, Q::ObjectiveStigmator}},
        {47, {Op::FromPhysical, Q::ObjectiveStigmator, Q::ObjectiveStigmator}},
        {48, {Op::ToPhysical, Q::DiffractionStigmator, Q::DiffractionStigmator}},
        {49, {Op::FromPhysical, Q::DiffractionStigmator, Q::DiffractionStigmator}},
        {50, {Op::PixelTo, Q::AlignBeamShift, Q::AlignBeamShift}}, {51, {Op::ToPixel, Q::AlignBeamShift, Q::AlignBeamShift}},
        {52, {Op::LogToPhys, Q::AlignBeamShift, Q::AlignBeamShift}}, {53, {Op::PhysToLog, Q::AlignBeamShift, Q::AlignBeamShift}},
        {54, {Op::Between, Q::AlignBeamShift, Q::StageShift}}, {55, {Op::Between, Q::StageShift, Q::AlignBeamShift}},
        {56, {Op::PhysicalPixelTo, Q::AlignBeamShift, Q::AlignBeamShift}},
        {57, {Op::ToPhysicalPixel, Q::AlignBeamShift, Q::AlignBeamShift}},
        {58, {Op::Between, Q::AlignBeamShift, Q::ImageShift}}, {59, {Op::Between, Q::ImageShift, Q::AlignBeamShift}},
    };
    const auto it = routes.find(type);
    if (it == routes.end())
        return std::nullopt;
    return it->second;
}

// The matrix of one transform, or false when a step cannot be inverted.
bool TransformMatrix(const Route& route, const std::array<double, 6>& a, QuantityMatrix& result)
{
    // The maps are bound by reference, which is valid only while the mutex is held; the result is
    // a copy and may be used afterwards.
    const auto& maps = State().maps;
    const QuantityMatrix& toLogical = maps.at(route.to).first;
    const QuantityMatrix& physical = maps.at(route.from).second;
    // The right-hand matrix acts first: multiply(toLogical, pixel) takes a pixel to the reference
    // frame and then to logical values.
    auto multiply = [](const QuantityMatrix& m, const QuantityMatrix& n) {
        return QuantityMatrix{m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3], m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3]};
    };
    QuantityMatrix inverse{};
    switch (route.op) {
    // With the default maps and STEM matrix, type 0 gives {2.04e-10, -1e-11, -8e-12, -1.96e-10},
    // so the pixel vector (100, 0) becomes a beam shift of (2.04e-8, -8e-10).
    case Op::PixelTo: result = multiply(toLogical, PixelMatrix(a)); return true;
    case Op::PhysicalPixelTo: result = multiply(toLogical, PhysicalPixelMatrix(a)); return true;
    // The forward matrix is inverted as a whole, so a singular camera matrix and a singular
    // quantity map both end in false.
    case Op::ToPixel: return Invert(multiply(toLogical, PixelMatrix(a)), result);
    case Op::ToPhysicalPixel: return Invert(multiply(toLogical, PhysicalPixelMatrix(a)), result);
    case Op::LogToPhys:
    case Op::ToPhysical: result = physical; return true;
    case Op::PhysToLog:
    case Op::FromPhysical: return Invert(physical, result);
    case Op::Between:
        // Goes back from the source's logical values to the reference frame, then on to the
        // target's. Type 15, stage shift to image shift, inverts {-1, 0, 0, -1} to itself and
        // yields {-0.9, 0.1, -0.1, -0.9} with the default maps.
        if (!Invert(maps.at(route.from).first, inverse))
            return false;
        result = multiply(toLogical, inverse);
        return true;
    }
    // Reached only by a value outside the enumeration, since every case above returns.
    return false;
}

// Records the error text and hands the code back unchanged, so that a method can report and return
// in one statement.
HRESULT Fail(HRESULT hr, const std::wstring& text)
{
    Detail::SetServerError(text, L"Tabulor");
    return hr;
}

// A null BSTR is an empty string by COM convention and becomes an empty name here. Taking the
// length from SysStringLen keeps embedded null characters, which a plain pointer conversion would
// cut off.
CalibrationKey KeyOf(BSTR camera, std::int32_t modeType, double displayValue, Tabulor::LensSeriesTypes lensSeries,
                     std::int32_t lorentz, std::int32_t kiloVolts)
{
    return {camera ? std::wstring(camera, SysStringLen(camera)) : std::wstring(), modeType, displayValue, lensSeries, lorentz, kiloVolts};
}

// ---- the calibration server -----------------------------------------------------------------

class CalibrationServerObject final : public Detail::ServerObject<Tabulor::ICalibrationServer> {
public:
    using I = Tabulor::ICalibrationServer;
    // The creation time starts the connect delay. The snapshot is taken at once, so an object
    // answers from the table as it was at its creation until its first refresh.
    CalibrationServerObject() : ServerObject("CalibrationServer"), m_created(Clock::SteadyNow()) { Snapshot(); }

    HRESULT CalibrationStatusOf(Tabulor::CalibrationTypes type, BSTR camera, std::int32_t modeType, std::int32_t, double displayValue,
                                Tabulor::LensSeriesTypes lensSeries, std::int32_t lorentz, std::int32_t kiloVolts,
                                Tabulor::CalibrationStatus* status) override
    {
        QYR_SERVER_ENTER(I, 1);
        if (!status)
            return E_POINTER;
        // A missing calibration is not an error here, unlike in the methods below: the call
        // succeeds with status code 0.
        const auto entry = Lookup(KeyOf(camera, modeType, displayValue, lensSeries, lorentz, kiloVolts));
        std::int32_t code = 0;
        if (entry) {
            // A status set for the requested calibration type takes precedence; the entry's
            // general status covers the types without one of their own.
            const auto it = entry->statusByType.find(type);
            code = it != entry->statusByType.end() ? it->second : entry->status;
        }
        *status = static_cast<Tabulor::CalibrationStatus>(code);
        return S_OK;
    }
    HRESULT PhysicalPixelSize(BSTR camera, std::int32_t modeType, std::int32_t, double displayValue, Tabulor::LensSeriesTypes lensSeries,
                              std::int32_t lorentz, std::int32_t kiloVolts, double* x, double* y) override
    {
        QYR_SERVER_ENTER(I, 2);
        if (!x || !y)
            return E_POINTER;
        // The outputs are written only after the lookup succeeds, so on failure the caller's
        // values stay as they were.
        const auto entry = Lookup(KeyOf(camera, modeType, displayValue, lensSeries, lorentz, kiloVolts));
        if (!entry)
            return Fail(E_INVALIDARG, L"No calibration for the given settings");
        *x = entry->pixelSize[0];
        *y = entry->pixelSize[1];
        return S_OK;
    }
    HRESULT GetReferenceMatrix(double* a11, double* a12, double* a13, double* a21, double* a22, double* a23) override
    {
        QYR_SERVER_ENTER(I, 3);
        if (!a11 || !a12 || !a13 || !a21 || !a22 || !a23)
            return E_POINTER;
        // The object's own mutex is enough because the matrix comes from the snapshot. A matrix
        // set by SetStemReferenceMatrix shows up only after a refresh.
        std::lock_guard lock(m_mutex);
        const auto& m = m_stemMatrix;
        *a11 = m[0], *a12 = m[1], *a13 = m[2], *a21 = m[3], *a22 = m[4], *a23 = m[5];
        return S_OK;
    }
    HRESULT Transform(Tabulor::BasicTransformTypes type, double a11, double a12, double a13, double a21, double a22, double a23,
                      double xIn, double yIn, double* xOut, double* yOut, double, double) override
    {
        QYR_SERVER_ENTER(I, 4);
        if (!xOut || !yOut)
            return E_POINTER;
        // An unknown type is turned away before any lock is taken.
        const auto route = RouteOf(type);
        if (!route)
            return Fail(E_INVALIDARG, L"Unknown transform type " + std::to_wstring(static_cast<std::int32_t>(type)));
        QuantityMatrix m{};
        {
            // The maps are read live, so SetQuantityMaps takes effect without a refresh. The
            // offsets a13 and a23 are passed along but enter no matrix: the transform is purely
            // linear and maps (0, 0) to (0, 0).
            std::lock_guard lock(Server::Instance().mutex);
            if (!TransformMatrix(*route, {a11, a12, a13, a21, a22, a23}, m))
                return Fail(E_INVALIDARG, L"The transform cannot be inverted for the given matrix");
        }
        // The matrix is a local copy by now, so the mutex need not be held for the arithmetic.
        const Vec out = Apply(m, {xIn, yIn});
        *xOut = out.x;
        *yOut = out.y;
        return S_OK;
    }
    HRESULT ActualRotation(BSTR camera, std::int32_t modeType, std::int32_t, double displayValue, Tabulor::LensSeriesTypes lensSeries,
                           std::int32_t lorentz, std::int32_t kiloVolts, double* rotation) override
    {
        QYR_SERVER_ENTER(I, 5);
        if (!rotation)
            return E_POINTER;
        // The stored angle is returned as it is. It is not derived from the reference matrix, so
        // an override whose two values disagree is reported that way.
        const auto entry = Lookup(KeyOf(camera, modeType, displayValue, lensSeries, lorentz, kiloVolts));
        if (!entry)
            return Fail(E_INVALIDARG, L"No calibration for the given settings");
        *rotation = entry->rotation;
        return S_OK;
    }
    HRESULT GetReferenceMatrixOnCamera(BSTR camera, std::int32_t modeType, std::int32_t, double displayValue,
                                       Tabulor::LensSeriesTypes lensSeries, std::int32_t lorentz, std::int32_t kiloVolts, double* a11,
                                       double* a12, double* a13, double* a21, double* a22, double* a23) override
    {
        QYR_SERVER_ENTER(I, 6);
        if (!a11 || !a12 || !a13 || !a21 || !a22 || !a23)
            return E_POINTER;
        // Unlike GetReferenceMatrix this is the matrix of one calibration entry, so it depends on
        // the key and fails when no entry matches.
        const auto entry = Lookup(KeyOf(camera, modeType, displayValue, lensSeries, lorentz, kiloVolts));
        if (!entry)
            return Fail(E_INVALIDARG, L"No calibration for the given settings");
        const auto& m = entry->referenceMatrix;
        *a11 = m[0], *a12 = m[1], *a13 = m[2], *a21 = m[3], *a22 = m[4], *a23 = m[5];
        return S_OK;
    }
    HRESULT CalibrationDate(BSTR camera, Tabulor::CalibrationTypes, std::int32_t modeType, std::int32_t, double displayValue,
                            Tabulor::LensSeriesTypes lensSeries, std::int32_t lorentz, std::int32_t kiloVolts, std::int32_t* year,
                            std::int32_t* month, std::int32_t* day, std::int32_t* hour, std::int32_t* minute, std::int32_t* second) override
    {
        QYR_SERVER_ENTER(I, 7);
        if (!year || !month || !day || !hour || !minute || !second)
            return E_POINTER;
        // The calibration type is accepted but does not select anything: an entry has one date,
        // held in the order year, month, day, hour, minute, second.
        const auto entry = Lookup(KeyOf(camera, modeType, displayValue, lensSeries, lorentz, kiloVolts));
        if (!entry)
            return Fail(E_INVALIDARG, L"No calibration for the given settings");
        const auto& d = entry->date;
        *year = d[0], *month = d[1], *day = d[2], *hour = d[3], *minute = d[4], *second = d[5];
        return S_OK;
    }
    HRESULT VistrelReferenceSize(std::int32_t* width, std::int32_t* height) override
    {
        QYR_SERVER_ENTER(I, 8);
        if (!width || !height)
            return E_POINTER;
        // Both numbers are read under one lock, so a refresh on another thread cannot mix an old
        // width with a new height.
        std::lock_guard lock(m_mutex);
        *width = m_vistrel[0];
        *height = m_vistrel[1];
        return S_OK;
    }
    HRESULT get_IsConnected(VARIANT_BOOL* connected) override
    {
        QYR_SERVER_ENTER(I, 9);
        if (!connected)
            return E_POINTER;
        // Read live and copied out, so a delay changed by a control also applies to objects that
        // already exist.
        std::chrono::nanoseconds delay;
        {
            std::lock_guard lock(Server::Instance().mutex);
            delay = State().connectDelay;
        }
        *connected = delay.count() >= 0 && Clock::SteadyNow() - m_created >= delay ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT raw_Refresh() override
    {
        QYR_SERVER_ENTER(I, 10);
        // Makes the edits since the last snapshot visible to this object only; other server
        // objects keep their own copies.
        Snapshot();
        return S_OK;
    }

private:
    // The table as the last refresh found it: the controls' entries at that moment (the seeds
    // follow the configuration, read at each lookup).
    void Snapshot()
    {
        // The server mutex comes first, then the object's own. Any code that needs both must keep
        // this order, or two threads could block each other.
        std::lock_guard serverLock(Server::Instance().mutex);
        std::lock_guard lock(m_mutex);
        // The three copies are made under both locks, so they belong to the same moment of the
        // model.
        m_overrides = State().overrides;
        m_stemMatrix = State().stemMatrix;
        m_vistrel = {State().vistrelWidth, State().vistrelHeight};
    }
    std::optional<CalibrationEntry> Lookup(const CalibrationKey& key)
    {
        {
            // Same newest-first rule as FindLocked, but on the snapshot: a removal found here
            // returns an empty result and hides the seed.
            std::lock_guard lock(m_mutex);
            for (auto it = m_overrides.rbegin(); it != m_overrides.rend(); ++it)
                if (SameKey(it->key, key))
                    return it->entry;
        }
        // The object's mutex has been released by the end of the block above. Taking the server
        // mutex while still holding it would reverse the order used in Snapshot.
        std::lock_guard lock(Server::Instance().mutex);
        return SeedLocked(key);
    }

    // Set once in the constructor and read without a lock.
    Clock::SteadyTime m_created;
    // Guards the three snapshot fields below.
    std::mutex m_mutex;
    std::vector<Override> m_overrides;
    std::array<double, 6> m_stemMatrix{};
    std::array<std::int32_t, 2> m_vistrel{};
};

// ---- the instrument's calibration object ----------------------------------------------------

class CalibrationsObject final : public Detail::ServerObject<Tem::Rask4::Com::RaskCameraLib::ICalibrations> {
public:
    using I = Tem::Rask4::Com::RaskCameraLib::ICalibrations;
    // Holds no state of its own: the factors live in the shared model, so a factor set through one
    // object is seen at once by the others and by PositionFactor.
    CalibrationsObject() : ServerObject("Calibrations") {}

    HRESULT GetPositionFactor(BSTR camera, VARIANT_BOOL* available, double* factor) override
    {
        QYR_SERVER_ENTER(I, 1);
        if (!available || !factor)
            return E_POINTER;
        std::lock_guard lock(Server::Instance().mutex);
        // An unknown camera is a successful answer with availability false. The factor is then
        // left unwritten, so callers must test availability before they use it.
        const auto it = State().positionFactors.find(Name(camera));
        *available = it != State().positionFactors.end() ? VARIANT_TRUE : VARIANT_FALSE;
        if (it != State().positionFactors.end())
            *factor = it->second;
        return S_OK;
    }
    HRESULT SetPositionFactor(BSTR camera, double factor) override
    {
        QYR_SERVER_ENTER(I, 2);
        // Checked before the lock and the map are touched, so a refused value leaves the earlier
        // factor in place.
        if (const HRESULT hr = Detail::CheckTarget(factor, L"The position factor"); FAILED(hr))
            return hr;
        std::lock_guard lock(Server::Instance().mutex);
        // Adds the camera or replaces its factor. The name is not compared with the camera list
        // and is stored with its letter case.
        State().positionFactors[Name(camera)] = factor;
        return S_OK;
    }
    HRESULT RemoveAllPositionFactors() override
    {
        QYR_SERVER_ENTER(I, 3);
        std::lock_guard lock(Server::Instance().mutex);
        State().positionFactors.clear();
        return S_OK;
    }

private:
    // A null name becomes the empty string, so it addresses the same factor as an empty one.
    static std::wstring Name(BSTR camera) { return camera ? std::wstring(camera, SysStringLen(camera)) : std::wstring(); }
};

HRESULT CreateCalibrationServer(REFIID iid, void** ppv)
{
    auto* object = new CalibrationServerObject;
    // The temporary reference holds the object through QueryInterface, which may take and drop
    // references itself; after the Release the caller's reference is the one QueryInterface gave
    // out.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

} // namespace CalibrationServerDetail

namespace Detail {

HRESULT HandOutCalibrations(IUnknown** out) { return HandOut<CalibrationServerDetail::CalibrationsObject>(out); }

void RegisterCalibrationServer()
{
    // Revokes an earlier registration first, so a repeated call does not overwrite its cookie and
    // leave it impossible to revoke.
    UnregisterCalibrationServer();
    ComStandIn::ClassInfo info;
    info.clsid = Tabulor::CLSID_CalibrationServer;
    info.create = &CalibrationServerDetail::CreateCalibrationServer;
    info.userTypeFull = L"Tabulor";
    // Registered without the server mutex; the lock below covers only the storing of the cookie.
    const DWORD cookie = ComStandIn::RegisterComClass(std::move(info));
    std::lock_guard lock(Server::Instance().mutex);
    CalibrationServerDetail::State().classCookie = cookie;
}

void UnregisterCalibrationServer()
{
    DWORD cookie = 0;
    {
        std::lock_guard lock(Server::Instance().mutex);
        // Swapping in zero claims the cookie under the lock, so of two concurrent calls only one
        // revokes it and a second call does nothing.
        std::swap(cookie, CalibrationServerDetail::State().classCookie);
    }
    if (cookie != 0)
        ComStandIn::UnregisterComClass(cookie);
}

// Restores the defaults while the class stays registered; the caller holds the server mutex.
// Existing server objects keep their snapshot until they refresh.
void ResetCalibrationsLocked()
{
    auto& state = CalibrationServerDetail::State();
    // Saved across the reset, because without the cookie the registration could no longer be
    // revoked.
    const DWORD cookie = state.classCookie;
    state = CalibrationServerDetail::Model{};
    state.classCookie = cookie;
    // A fresh Model has no maps, and TransformMatrix and the map getters need an entry for every
    // quantity they ask for.
    state.maps = CalibrationServerDetail::DefaultMaps();
}

} // namespace Detail

// ---- controls -------------------------------------------------------------------------------

std::optional<CalibrationEntry> FindCalibration(const CalibrationKey& key)
{
    // Answers from the live model, so it can differ from a server object that has not refreshed
    // since the last edit.
    std::lock_guard lock(Detail::Server::Instance().mutex);
    return CalibrationServerDetail::FindLocked(key);
}

void SetCalibration(const CalibrationKey& key, const CalibrationEntry& entry)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    // Appended even if the key is already present; the reverse search makes the newest entry win.
    // The list shrinks only through a reset.
    CalibrationServerDetail::State().overrides.push_back({key, entry});
}

void RemoveCalibration(const CalibrationKey& key)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    // An empty entry is recorded instead of erasing anything, since a seeded calibration is
    // computed and has no stored entry to erase. A later SetCalibration for the key makes it
    // available again.
    CalibrationServerDetail::State().overrides.push_back({key, std::nullopt});
}

void SetStemReferenceMatrix(const std::array<double, 6>& matrix)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    // Reaches a server object at its next refresh or at its creation.
    CalibrationServerDetail::State().stemMatrix = matrix;
}

void SetVistrelReferenceSize(std::int32_t width, std::int32_t height)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    CalibrationServerDetail::State().vistrelWidth = width;
    CalibrationServerDetail::State().vistrelHeight = height;
}

void SetCalibrationServerConnectDelay(std::chrono::nanoseconds delay)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    // Counted from each object's creation: zero connects at once, a negative delay never.
    CalibrationServerDetail::State().connectDelay = delay;
}

QuantityMatrix ReferenceToLogical(CalibrationQuantity quantity)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    // Returns a copy made under the lock. A quantity without maps throws std::out_of_range.
    return CalibrationServerDetail::State().maps.at(quantity).first;
}

QuantityMatrix LogicalToPhysical(CalibrationQuantity quantity)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    return CalibrationServerDetail::State().maps.at(quantity).second;
}

void SetQuantityMaps(CalibrationQuantity quantity, const QuantityMatrix& referenceToLogical, const QuantityMatrix& logicalToPhysical)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    // Replaces both matrices together. A singular one is accepted here and shows up later, when a
    // transform that must invert it fails with E_INVALIDARG.
    CalibrationServerDetail::State().maps[quantity] = {referenceToLogical, logicalToPhysical};
}

std::optional<double> PositionFactor(const std::wstring& camera)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    const auto& factors = CalibrationServerDetail::State().positionFactors;
    // Uses find rather than the subscript operator, which would add a factor of zero for an
    // unknown camera.
    const auto it = factors.find(camera);
    if (it == factors.end())
        return std::nullopt;
    return it->second;
}

} // namespace Qyr::InstrumentServer
