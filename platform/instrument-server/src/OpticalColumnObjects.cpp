// The simulated server's optics object: its sub-objects (alignments, lens collection, the
// aberration-free image beam shift, the STEM and ZIV focus) and the optical state of the column
// (intensity, spot size, illuminated area, convergence angle, image beam shift and tilt with their
// raw forms, full scan field of view, objective HM sub-mode), all settings of the one state model.
#include "OpticsState.h"
#include "TimedTransition.h"

#include "RaskOpticsLib/RaskLenses.h"

#include <MetadataLib/ComTypes.h>

#include <array>

namespace Qyr::InstrumentServer::Detail {

namespace OpticalColumnDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// std::get needs the exact stored type, so a setting read here must have been stored as a double;
// an integer under the same name would throw instead of being converted. Int and Numbers have the
// same condition for their own types.
double Real(const char* name) { return std::get<double>(Server::Instance().Get(name)); }
std::int32_t Int(const char* name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }

HRESULT Refuse(const wchar_t* text)
{
    SetServerError(text, L"InstrumentServer");
    return E_INVALIDARG;
}

// The fixed calibrations of the simulated column: raw = M * calibrated, M row by row.
//   image beam shift: M = [[1e6, 5e4], [-5e4, 1e6]] (raw units per metre)
//   image beam tilt:  M = [[500, 20], [-20, 500]]   (raw units per radian)
using Matrix = std::array<double, 4>;
// Both matrices have a determinant well away from zero (1.0025e12 for shift, 250400 for tilt),
// which Solve depends on because it divides by it. A replacement calibration must stay invertible.
constexpr Matrix kShiftCalibration{1e6, 5e4, -5e4, 1e6};
constexpr Matrix kTiltCalibration{500.0, 20.0, -20.0, 500.0};

// Reads v[0] and v[1] without a bounds check, so the vector must hold two numbers. For example, a
// tilt of (0.01, 0) gives raw (500 * 0.01, -20 * 0.01) = (5, -0.2).
std::vector<double> Apply(const Matrix& m, const std::vector<double>& v) { return {m[0] * v[0] + m[1] * v[1], m[2] * v[0] + m[3] * v[1]}; }
// Inverts Apply with the closed form for a 2x2 matrix. Raw tilt (5, -0.2) gives ((500 * 5 + 20 *
// 0.2) / 250400, (20 * 5 - 500 * 0.2) / 250400) = (0.01, 0), the vector it came from, up to
// rounding.
std::vector<double> Solve(const Matrix& m, const std::vector<double>& v)
{
    const double det = m[0] * m[3] - m[1] * m[2];
    return {(m[3] * v[0] - m[1] * v[1]) / det, (-m[2] * v[0] + m[0] * v[1]) / det};
}

// A new point object holding the two numbers.
HRESULT NewPoint(IUnknown** out, const std::vector<double>& v)
{
    // The smart pointer owns the new object until Detach passes its single reference to the
    // caller; if at() throws on a vector that is too short, the object is still released and the
    // output stays untouched.
    ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> point;
    const HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IPoint2DFloat),
                                        reinterpret_cast<void**>(&point));
    if (FAILED(hr))
        return hr;
    point->put_X(v.at(0));
    point->put_Y(v.at(1));
    *out = point.Detach();
    return S_OK;
}

// The numbers of a point object given to a setter; anything else is refused.
HRESULT ReadPoint(IUnknown* in, std::vector<double>& v)
{
    ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> point;
    // A null pointer is refused with the same text as an object of the wrong type, and the null
    // test has to precede the QueryInterface call.
    if (!in || FAILED(in->QueryInterface(__uuidof(QyrComTypesLib::IPoint2DFloat), reinterpret_cast<void**>(&point))) || !point)
        return Refuse(L"The value is not a point object.");
    // The vector must have its two elements before their addresses are handed to get_X and get_Y.
    v.assign(2, 0.0);
    if (FAILED(point->get_X(&v[0])) || FAILED(point->get_Y(&v[1])))
        return Refuse(L"The point object cannot be read.");
    // The result of this check becomes the result of the read, so a coordinate it turns down stops
    // PointIn and RawIn before they store anything.
    return CheckTargets(v, L"A coordinate of the vector");
}

std::vector<double> Numbers(const char* name) { return std::get<std::vector<double>>(Server::Instance().Get(name)); }

HRESULT PointOut(IUnknown** out, const char* name) { return NewPoint(out, Numbers(name)); }
HRESULT PointIn(IUnknown* in, const char* name)
{
    // The point is read into a local vector first, so a failed read leaves the setting as it was.
    std::vector<double> v;
    if (const HRESULT hr = ReadPoint(in, v); FAILED(hr))
        return hr;
    Server::Instance().Set(name, v);
    return S_OK;
}

// The raw form of a calibrated vector setting, handed out as a new point object.
HRESULT RawOut(IUnknown** out, const char* calibrated, const Matrix& m) { return NewPoint(out, Apply(m, Numbers(calibrated))); }

// A raw vector given to a setter: the calibrated setting becomes M^-1 raw.
HRESULT RawIn(IUnknown* in, const char* calibrated, const Matrix& m)
{
    std::vector<double> raw;
    if (const HRESULT hr = ReadPoint(in, raw); FAILED(hr))
        return hr;
    // Only the calibrated vector is stored; there is no separate raw setting. Raw and calibrated
    // setters therefore change the same value, the last one called wins, and RawOut computes the
    // raw form afresh from it.
    Server::Instance().Set(calibrated, Solve(m, raw));
    return S_OK;
}

// Holds no state of its own: the switch is a setting on the server instance, so whichever object a
// client was handed, it reads and changes the same flag.
class AberrationFreeImageBeamShiftObject final : public ServerObject<Lib::IAberrationFreeImageBeamShift> {
public:
    using Switch = Lib::IAberrationFreeImageBeamShift;
    AberrationFreeImageBeamShiftObject() : ServerObject("AberrationFreeImageBeamShift") {}

    HRESULT Enable() override
    {
        QYR_SERVER_ENTER(Switch, 1);
        // Stored as a 32-bit integer because IsEnabled reads it through Int. VARIANT_TRUE is -1,
        // so the setting holds -1 while enabled and 0 while disabled.
        Server::Instance().Set("Optics.AberrationFreeImageBeamShift", std::int32_t{VARIANT_TRUE});
        return S_OK;
    }
    HRESULT Disable() override
    {
        QYR_SERVER_ENTER(Switch, 2);
        Server::Instance().Set("Optics.AberrationFreeImageBeamShift", std::int32_t{VARIANT_FALSE});
        return S_OK;
    }
    HRESULT IsEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Switch, 3);
        if (!out)
            return E_POINTER;
        *out = static_cast<VARIANT_BOOL>(Int("Optics.AberrationFreeImageBeamShift"));
        return S_OK;
    }
};

// Serves two interface revisions from one object. Each revision counts its positions separately,
// so the same sub-object can have two numbers: the alignments are 1 in the base revision and 2 in
// the operations revision. The state itself sits in the server settings, and most methods only
// pair a position with a setting name or a hand-out function.
class OpticsObject final : public ServerObject<Lib::IOptics, Lib::IOpticsOperations> {
public:
    using Base = Lib::IOptics;
    using Operations = Lib::IOpticsOperations;
    OpticsObject() : ServerObject("Optics") {}

    // ---- base revision
    HRESULT GetAlignments(IUnknown** out) override { return Alignments<Base>(out, 1); }
    HRESULT GetDeflectors(IUnknown** out) override
    {
        // Calls the same hand-out function as GetDeflectorCollection, so both revisions lead to
        // the same kind of collection.
        return Getter<Base>(out, 2, [](IUnknown** o) { return HandOutDeflectorCollection(o); });
    }
    HRESULT GetStemFocus(IUnknown** out) override { return Getter<Base>(out, 3, HandOutStemFocus); }
    HRESULT GetZivFocus(IUnknown** out) override { return Getter<Base>(out, 4, HandOutZivFocus); }

    // ---- operations revision
    HRESULT GetLensCollection(IUnknown** out) override
    {
        return Getter<Operations>(out, 1, [](IUnknown** o) { return HandOutLensCollection(o); });
    }
    HRESULT GetOpticsAlignments(IUnknown** out) override { return Alignments<Operations>(out, 2); }
    HRESULT GetDeflectorCollection(IUnknown** out) override
    {
        return Getter<Operations>(out, 3, [](IUnknown** o) { return HandOutDeflectorCollection(o); });
    }
    // The position number is independent of the order of declaration: 6 stands before 4 here.
    // Moving a method must not change its number.
    HRESULT GetStemFocusObject(IUnknown** out) override { return Getter<Operations>(out, 6, HandOutStemFocus); }
    HRESULT GetStigmators(IUnknown** out) override
    {
        return Getter<Operations>(out, 4, [](IUnknown** o) { return HandOutStigmatorCollection(o); });
    }
    HRESULT GetAberrationFreeImageBeamShift(IUnknown** out) override
    {
        return Getter<Operations>(out, 5, [](IUnknown** o) { return HandOut<AberrationFreeImageBeamShiftObject>(o); });
    }
    HRESULT GetIntensityForMinimalProbe(double* out) override { return RealOut(out, 7, "Optics.IntensityForMinimalProbe"); }
    HRESULT GetProbeConvergenceSemiAngle(double* out) override { return RealOut(out, 8, "Optics.ConvergenceSemiAngle"); }
    HRESULT SetProbeConvergenceSemiAngle(double value) override
    {
        QYR_SERVER_ENTER(Operations, 9);
        // CheckTarget goes first and its own error code is passed on; the range test below sees
        // only values it let through.
        if (const HRESULT hr = CheckTarget(value, L"The convergence semi-angle"); FAILED(hr))
            return hr;
        // Written as a negated comparison so that NaN, which compares false with everything, would
        // be refused too; "value <= 0" would let it pass. Zero itself is refused.
        if (!(value > 0))
            return Refuse(L"The convergence semi-angle must be above 0.");
        Server::Instance().Set("Optics.ConvergenceSemiAngle", value);
        return S_OK;
    }
    // Reads the calibrated tilt and converts it on the way out, so this getter also reflects a
    // value set through SetImageBeamTilt.
    HRESULT GetRawImageBeamTilt(IUnknown** out) override { return Vector(out, 10, [](IUnknown** o) { return RawOut(o, "Optics.ImageBeamTilt", kTiltCalibration); }); }
    HRESULT SetRawImageBeamTilt(IUnknown* in) override { return VectorIn(11, [in] { return RawIn(in, "Optics.ImageBeamTilt", kTiltCalibration); }); }
    HRESULT GetRawImageBeamShift(IUnknown** out) override { return Vector(out, 12, [](IUnknown** o) { return RawOut(o, "Optics.ImageBeamShift", kShiftCalibration); }); }
    // The raw shift is converted before it is stored: raw (1, -0.05) becomes a calibrated shift of
    // (1e-6, 0) metres.
    HRESULT SetRawImageBeamShift(IUnknown* in) override { return VectorIn(13, [in] { return RawIn(in, "Optics.ImageBeamShift", kShiftCalibration); }); }
    HRESULT GetImageBeamTilt(IUnknown** out) override { return Vector(out, 14, [](IUnknown** o) { return PointOut(o, "Optics.ImageBeamTilt"); }); }
    HRESULT SetImageBeamTilt(IUnknown* in) override { return VectorIn(15, [in] { return PointIn(in, "Optics.ImageBeamTilt"); }); }
    HRESULT GetImageBeamShift(IUnknown** out) override { return Vector(out, 16, [](IUnknown** o) { return PointOut(o, "Optics.ImageBeamShift"); }); }
    HRESULT SetImageBeamShift(IUnknown* in) override { return VectorIn(17, [in] { return PointIn(in, "Optics.ImageBeamShift"); }); }
    HRESULT GetSpotSizeIndex(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Operations, 18);
        if (!out)
            return E_POINTER;
        *out = Int("Optics.SpotSizeIndex");
        return S_OK;
    }
    HRESULT SetSpotSizeIndex(std::int32_t index) override
    {
        QYR_SERVER_ENTER(Operations, 19);
        // Both ends are valid, so 1 and 11 are accepted while 0 and 12 are refused and leave the
        // present index in place.
        if (index < 1 || index > 11)
            return Refuse(L"The spot size index lies outside 1 to 11.");
        Server::Instance().Set("Optics.SpotSizeIndex", index);
        return S_OK;
    }
    HRESULT GetIntensity(double* out) override { return RealOut(out, 20, "Optics.Intensity"); }
    HRESULT SetIntensity(double value) override
    {
        QYR_SERVER_ENTER(Operations, 21);
        if (const HRESULT hr = CheckTarget(value, L"The intensity"); FAILED(hr))
            return hr;
        // Both 0 and 1 are accepted. As with the other range tests, the negated form also turns
        // down NaN.
        if (!(value >= 0 && value <= 1))
            return Refuse(L"The intensity lies outside 0 to 1.");
        Server::Instance().Set("Optics.Intensity", value);
        return S_OK;
    }
    HRESULT GetIlluminatedAreaDiameter(double* out) override { return RealOut(out, 22, "Optics.IlluminatedAreaDiameter"); }
    HRESULT SetIlluminatedAreaDiameter(double value) override
    {
        QYR_SERVER_ENTER(Operations, 23);
        if (const HRESULT hr = CheckTarget(value, L"The illuminated area diameter"); FAILED(hr))
            return hr;
        // Above 0 is the only range applied at this point; the parallel beam limits are separate
        // settings that their own getters report.
        if (!(value > 0))
            return Refuse(L"The illuminated area diameter must be above 0.");
        Server::Instance().Set("Optics.IlluminatedAreaDiameter", value);
        return S_OK;
    }
    HRESULT GetMagnification(IUnknown** out) override
    {
        return Getter<Operations>(out, 24, [](IUnknown** o) { return HandOutPresentMagnification(o); });
    }
    HRESULT GetMagnifications(IUnknown* columnMode, IUnknown** out) override
    {
        // The lambda carries the column mode along because the make function receives only the
        // output pointer. It copies the bare pointer and takes no reference of its own.
        return Getter<Operations>(out, 25, [columnMode](IUnknown** o) { return HandOutMagnifications(columnMode, o); });
    }
    HRESULT GetCameraLength(IUnknown** out) override
    {
        return Getter<Operations>(out, 26, [](IUnknown** o) { return HandOutPresentCameraLength(o); });
    }
    HRESULT GetCameraLengths(IUnknown* columnMode, IUnknown** out) override
    {
        return Getter<Operations>(out, 27, [columnMode](IUnknown** o) { return HandOutCameraLengths(columnMode, o); });
    }
    // VectorIn serves here although no vector is involved: it only enters the call under the given
    // position and returns whatever the selection function reports.
    HRESULT SetMagnification(IUnknown* in) override { return VectorIn(28, [in] { return SelectMagnification(in); }); }
    HRESULT SetCameraLength(IUnknown* in) override { return VectorIn(29, [in] { return SelectCameraLength(in); }); }
    HRESULT GetObjectiveHmSubMode(Lib::enObjectiveHmSubMode* out) override
    {
        QYR_SERVER_ENTER(Operations, 30);
        if (!out)
            return E_POINTER;
        *out = static_cast<Lib::enObjectiveHmSubMode>(Int("Optics.ObjectiveHmSubMode"));   // stored raw
        return S_OK;
    }
    HRESULT GetFullScanFieldOfView(IUnknown** out) override { return Vector(out, 31, [](IUnknown** o) { return PointOut(o, "Optics.FullScanFieldOfView"); }); }
    HRESULT SetFullScanFieldOfView(IUnknown* in) override { return VectorIn(32, [in] { return PointIn(in, "Optics.FullScanFieldOfView"); }); }
    HRESULT GetFullScanFieldOfViewRange(IUnknown* columnMode, IUnknown** minimum, IUnknown** maximum, VARIANT_BOOL* available) override
    {
        // With three outputs this getter does not fit the single-output Getter, so it goes through
        // VectorIn and passes its arguments on unchecked. Capturing by reference works because the
        // lambda runs before this method returns.
        return VectorIn(33, [&] { return FullScanFieldOfViewRange(columnMode, minimum, maximum, available); });
    }
    HRESULT GetMinimumIlluminatedAreaDiameterForParallelBeam(double* out) override
    {
        return RealOut(out, 34, "Optics.ParallelIlluminatedAreaMinimum");
    }
    HRESULT GetMaximumIlluminatedAreaDiameterForParallelBeam(double* out) override
    {
        return RealOut(out, 35, "Optics.ParallelIlluminatedAreaMaximum");
    }

private:
    // The alignments getter of either revision.
    template <typename I>
    HRESULT Alignments(IUnknown** out, int position)
    {
        // NewOpticsAlignments returns a pointer rather than a result code, so the lambda adapts it
        // to the form that Getter takes. The interface is a template parameter because the two
        // revisions use different positions.
        return Getter<I>(out, position, [](IUnknown** o) {
            *o = NewOpticsAlignments();
            return S_OK;
        });
    }
    // Shared by the getters of plain double settings. The position always belongs to the
    // operations revision, and the named setting must hold a double. A null output gives E_POINTER
    // before the setting is read.
    HRESULT RealOut(double* out, int position, const char* name)
    {
        QYR_SERVER_ENTER(Operations, position);
        if (!out)
            return E_POINTER;
        *out = Real(name);
        return S_OK;
    }
    template <typename Make>
    HRESULT Vector(IUnknown** out, int position, Make make)
    {
        // Fixes the interface to the operations revision, so this helper must not be used for a
        // base revision getter.
        return Getter<Operations>(out, position, make);
    }
    template <typename Take>
    HRESULT VectorIn(int position, Take take)
    {
        // The call is entered before the callable runs, so argument checks inside it, such as
        // those in ReadPoint, already happen under this position. The lambdas passed in therefore
        // need no entry of their own.
        QYR_SERVER_ENTER(Operations, position);
        return take();
    }
};

} // namespace OpticalColumnDetail

HRESULT HandOutOptics(IUnknown** out) { return HandOut<OpticalColumnDetail::OpticsObject>(out); }

// Gives each setting its first value and with it the type that later reads rely on: a plain 3 is
// wrapped as a 32-bit integer for Int, while 0.5 is a double for Real.
void AddOpticalStateDefaults(std::map<std::string, Value>& settings)
{
    settings["Optics.Intensity"] = 0.5;
    settings["Optics.SpotSizeIndex"] = std::int32_t{3};
    // The starting diameter of 1e-5 lies between the parallel beam limits set next, 1e-7 and 1e-3.
    settings["Optics.IlluminatedAreaDiameter"] = 1e-5;
    settings["Optics.ParallelIlluminatedAreaMinimum"] = 1e-7;
    settings["Optics.ParallelIlluminatedAreaMaximum"] = 1e-3;
    settings["Optics.ConvergenceSemiAngle"] = 0.01;
    settings["Optics.IntensityForMinimalProbe"] = 0.3;
    // Vector settings start with two elements because Apply and NewPoint read both, even when no
    // setter has been called yet.
    settings["Optics.ImageBeamShift"] = std::vector<double>{0.0, 0.0};
    settings["Optics.ImageBeamTilt"] = std::vector<double>{0.0, 0.0};
    settings["Optics.FullScanFieldOfView"] = std::vector<double>{1e-6, 1e-6};
    settings["Optics.ObjectiveHmSubMode"] = std::int32_t{0};
    settings["Optics.AberrationFreeImageBeamShift"] = std::int32_t{0};
    // The column mode, normalization and magnification settings go into the same map, so one call
    // to this function fills in all of these groups.
    AddColumnModeDefaults(settings);
    AddNormalizationDefaults(settings);
    AddMagnificationDefaults(settings);
}

} // namespace Qyr::InstrumentServer::Detail
