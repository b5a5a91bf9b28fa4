// The calibration context of one settings snapshot.
#include "Base/CalibrationContext.h"
#include "Base/CalibrationEnumerations.h"
#include "Base/ModeType.h"
#include "Core/FacadeLog.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/Logging.h>
#include <Keelson/VistrelDewarp.h>
#include <Qyr/EnumCast.h>

#include <cmath>
#include <comdef.h>
#include <limits>
#include <sstream>

namespace Qyr::Tem::Kelvo::Base {

namespace CalibrationContextDetail {

// The camera name that switches on the scaling between server pixels and image pixels.
// IsVistrelCamera relies on its length of 7 characters, so the two must be changed together.
constexpr const char* kVistrelCamera = "Vistrel";

// The operation is turned into text and joined to the prefix: IsCalibrated gives the prefix
// followed by "IsCalibrated". The wide form goes to the call wrappers and the exception handler,
// the narrow one to the parameter logging.
#define QYR_CONTEXT_NAME(operation) L"Qyr::Tem::Kelvo::Base::CalibrationContext::" #operation
#define QYR_CONTEXT_TEXT(operation) "Qyr::Tem::Kelvo::Base::CalibrationContext::" #operation

// Each char becomes one wchar_t with no code-page conversion, which is exact for ASCII text.
void Write(std::uint32_t category, const std::string& text)
{
    Logging::Write(Logging::Info, static_cast<Logging::Category>(category), L"Tem_Kelvo", std::wstring(text.begin(), text.end()));
}

// a == b, or their difference small against `tolerance` (relative, or absolute near zero).
bool NearlyEqual(double a, double b, double tolerance)
{
    if (a == b)
        return true;
    const double difference = std::abs(a - b);
    const double smallest = std::numeric_limits<double>::min();
    // Against zero the limit is absolute and extremely small: a tolerance of 1e-5 times about
    // 2.2e-308 gives about 2.2e-313. An element of 1e-12 therefore counts as different from zero,
    // as a valid matrix may hold very small scale values.
    if (a == 0 || b == 0 || difference < smallest)
        return difference < tolerance * smallest;
    // Relative case: 100 and 100.001 differ by 0.001, and 0.001 / 200.001 is about 5e-6, so they
    // are equal at 1e-5. The min keeps the divisor finite when the sum overflows.
    return difference / std::min(std::abs(a) + std::abs(b), std::numeric_limits<double>::max()) < tolerance;
}

bool Finite(Types::Vector2<double> v) { return std::isfinite(v.x) && std::isfinite(v.y); }

} // namespace CalibrationContextDetail

namespace Cx = CalibrationContextDetail;

// Copies the settings, then settles the reference matrix and the Vistrel factor once; later
// changes to the caller's settings have no effect. Construction can succeed with an all-zero
// matrix, in which case the methods that need the matrix throw when they are called.
CalibrationContext::CalibrationContext(Tabulor::ICalibrationServer* server, const MicroscopeSettings& microscopeSettings,
                                       IInstrument* instrument)
    : m_server(server), m_microscopeSettings(microscopeSettings)
{
    const wchar_t* name = QYR_CONTEXT_NAME(CalibrationContext);
    try {
        ScopedLog log(name);
        LogTypedParam(QYR_CONTEXT_TEXT(CalibrationContext), "microscopeSettings", m_microscopeSettings);
        try {
            // The camera name decides the source of the matrix. With a name it is looked up for
            // that camera; without one, ZIV is refused, STEM uses the matrix without a camera, and
            // any other mode leaves the matrix zero.
            if (!m_microscopeSettings.CameraName.empty()) {
                Cx::Write(0x2000, "Using Tabulor's GetReferenceMatrixOnCamera, camera name is present");
                try {
                    InitializeReferenceMatrix();
                } catch (const std::exception& error) {
                    // The server writes straight into the member, so a failed lookup could leave
                    // some elements filled. Clearing it makes GetCheckedReferenceMatrix report a
                    // missing calibration. The failure is only logged, because status, date and
                    // similar answers do not need the matrix.
                    m_referenceMatrix = {};
                    Cx::Write(0x20, std::string("Can not calculate reference matrix: ") + error.what());
                }
            } else if (m_microscopeSettings.ColumnOperatingMode == ColumnOperatingMode::ZIV) {
                throw CalibrationNotAvailableException("Calibrations are not available in ZIV without a valid camera name");
            } else if (m_microscopeSettings.ColumnOperatingMode == ColumnOperatingMode::STEM) {
                Cx::Write(0x2000, "Using Tabulor's GetReferenceMatrix, no camera name present and column operating mode is: STEM");
                m_server.Apartment()->Invoke([this] {
                    if (!m_server)
                        throw ATL::CAtlException(E_FAIL);
                    auto& a = m_referenceMatrix;
                    HResultCheck{m_server->GetReferenceMatrix(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5])};
                });
            }
            // Runs for every camera name, not just Vistrel, since GetVistrelScalingFactor can be
            // asked in any context. An exception from here makes the construction fail, unlike a
            // failed lookup by camera name.
            ComputeVistrelScalingFactor(instrument);
            {
                std::ostringstream text;
                text << "VistrelScalingFactor: " << "Vector2(" << m_vistrelScalingFactor.x << ", " << m_vistrelScalingFactor.y << ")";
                Cx::Write(2, text.str());
            }
            const auto& a = m_referenceMatrix;
            std::ostringstream text;
            text << "ReferenceMatrix: [ " << "[a11: " << a[0] << ", a12: " << a[1] << ", a13: " << a[2] << "], [a21: " << a[3]
                 << ", a22: " << a[4] << ", a23: " << a[5] << "] ]";
            Cx::Write(2, text.str());
        } catch (const _com_error&) {
            // Passed on unchanged to the outer handler, so a COM error is not reworded as a
            // missing calibration.
            throw;
        } catch (const std::exception& error) {
            throw CalibrationNotAvailableException(
                std::string("Calibration data not available, not possible to retrieve reference matrix. Exception: ") + error.what());
        }
    } catch (...) {
        HandleException(name, true);
        throw;   // not reached
    }
}

// Drops the cached calibrations inside the try block so that an exception on the way reaches the
// handler. Pointers handed out by the two calibration getters must not be used after this.
CalibrationContext::~CalibrationContext()
{
    try {
        m_threeFoldAstigmatismCalibration.Reset();
        m_focusStigmatorCalibration.Reset();
    } catch (...) {
        HandleException(QYR_CONTEXT_NAME(~CalibrationContext), false);
    }
}

void CalibrationContext::ComputeVistrelScalingFactor(IInstrument* instrument)
{
    // Zero means "no factor". Each early return below leaves it so, and CheckedVistrelFactor turns
    // it into an exception only when a factor is really needed.
    m_vistrelScalingFactor = {0, 0};
    if (!instrument)
        return;
    auto collection = instrument->GetDetectors().GetCameraDetectors();
    if (!collection)
        return;
    IVistrelDetector* detector = nullptr;
    for (auto& camera : *collection) {
        // The first camera that implements IVistrelDetector is taken; any later one is ignored.
        if ((detector = dynamic_cast<IVistrelDetector*>(&camera)) != nullptr)
            break;
    }
    if (!detector)
        return;
    const auto area = detector->GetMaximumReadOutArea();
    // The absolute values give a positive size whichever way round the area's edges are stored.
    Imaging::size_2d<int> size{std::abs(area.right - area.left), std::abs(area.bottom - area.top)};
    std::int32_t referenceWidth = 0, referenceHeight = 0;
    m_server.Apartment()->Invoke([&] {
        if (!m_server)
            throw ATL::CAtlException(E_FAIL);
        HResultCheck{m_server->VistrelReferenceSize(&referenceWidth, &referenceHeight)};
    });
    // When the image does not arrive already dewarped, the dewarp parameters reduce the read-out
    // size to that of the square image, and the factor must be based on that size. The product
    // family selects the default parameters.
    if (!detector->IsRaskImageDewarped()) {
        const bool colosk = instrument->GetConfiguration().GetProductFamily() == Colosk;
        auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(colosk);
        size = parameters.MaximumSquareImageSize(size);
    }
    // Image pixels per reference pixel: a width of 4000 against a reference of 1000 gives 4.
    // Without the casts, integer division would turn 1000 / 4000 into 0. A zero reference size
    // gives a non-finite value, which CheckedVistrelFactor refuses.
    m_vistrelScalingFactor = {static_cast<double>(size.width) / referenceWidth, static_cast<double>(size.height) / referenceHeight};
}

// Fills the member matrix in place for the camera and settings of the snapshot. It throws when the
// lookup arguments cannot be formed; the constructor catches that and clears the matrix.
void CalibrationContext::InitializeReferenceMatrix()
{
    RunFacade(QYR_CONTEXT_NAME(InitializeReferenceMatrix), [this] {
        const auto l = LookupArguments(BodyName(QYR_CONTEXT_TEXT(InitializeReferenceMatrix)));
        if (!m_server)
            throw ATL::CAtlException(E_FAIL);
        auto& a = m_referenceMatrix;
        HResultCheck{m_server->GetReferenceMatrixOnCamera(l.camera, l.modeType, 0, l.displayValue, l.lensSeries, l.lorentz, l.kiloVolts,
                                                          &a[0], &a[1], &a[2], &a[3], &a[4], &a[5])};
    });
}

// Gathers the arguments that the lookups by camera share, so that matrix, status, date, pixel size
// and rotation are all asked for the same conditions. Throws CalibrationNotAvailableException if
// the settings lack the object or the range needed.
CalibrationContext::Lookup CalibrationContext::LookupArguments(const std::string& function) const
{
    const auto& s = m_microscopeSettings;
    Lookup lookup;
    // Imaging takes the displayed magnification, and any other projector mode the camera length.
    // Only the object for the current mode has to be present.
    if (s.ProjectorMode == ProjectorMode::Imaging) {
        if (!s.Magnification)
            throw CalibrationNotAvailableException("The microscope settings hold no magnification object (imaging)");
        lookup.displayValue = s.Magnification->GetDisplayValue();
    } else {
        if (!s.CameraLength)
            throw CalibrationNotAvailableException("The microscope settings hold no camera length object (diffraction)");
        lookup.displayValue = s.CameraLength->GetDisplayValue();
    }
    LogFuncParams(function.c_str(), "displayValue, m_microscopeSettings.ProjectorMode",
                  {ValueToString(lookup.displayValue), ValueToString(s.ProjectorMode)});
    // Volts become whole kilovolts by cutting off, not rounding: 300000 gives 300 and 299999 gives
    // 299.
    const double kiloVolts = std::trunc(s.HighVoltage / 1000.0);
    // Converting a double that does not fit into int32 is undefined behaviour, so NaN, infinities
    // and values out of range are refused before the cast below.
    if (!std::isfinite(kiloVolts) || kiloVolts < std::numeric_limits<std::int32_t>::min() ||
        kiloVolts > std::numeric_limits<std::int32_t>::max())
        throw CalibrationNotAvailableException("High voltage out of range: " + ValueToString(s.HighVoltage));
    // With an empty name the camera stays a null BSTR. GetPhysicalPixelSize and
    // GetActualTemRotation refuse an empty name before they get here; IsCalibrated and
    // GetCalibrationDate do not.
    if (!s.CameraName.empty())
        lookup.camera = ATL::CComBSTR(static_cast<int>(s.CameraName.size()), s.CameraName.c_str());
    lookup.modeType = ModeType::GetTabulorType(s);
    lookup.lensSeries = ToServerLensSeries(s.EftemMode);
    lookup.lorentz = s.ObjectiveMode == ObjectiveMode::Lorentz ? 2 : 1;
    lookup.kiloVolts = static_cast<std::int32_t>(kiloVolts);
    return lookup;
}

// Gate for users of the matrix: one element that differs from zero is enough to accept it. It does
// not prove that the matrix can be inverted, so ReferenceToPixel tests that itself.
std::array<double, 6> CalibrationContext::GetCheckedReferenceMatrix() const
{
    for (const double element : m_referenceMatrix)
        if (!Cx::NearlyEqual(element, 0.0, 1e-5))
            return m_referenceMatrix;
    throw CalibrationNotAvailableException("No Calibrations available for current context!");
}

bool CalibrationContext::IsVistrelCamera() const
{
    // Exact, case-sensitive comparison. The char literal is widened through its begin and end
    // pointers, the end being 7 characters on.
    return m_microscopeSettings.CameraName == std::wstring(Cx::kVistrelCamera, Cx::kVistrelCamera + 7);
}

// Rejects zero, left when no detector was found, and the non-finite results of a zero reference
// size. Only x is tested and returned, and callers apply it to both axes.
double CalibrationContext::CheckedVistrelFactor() const
{
    const double factor = m_vistrelScalingFactor.x;
    if (factor == 0 || !std::isfinite(factor))
        throw CalibrationNotAvailableException("No screen camera scaling factor available for the camera \"Vistrel\"");
    return factor;
}

// Two transforms are computed here from the reference matrix, and the rest go to the server. For
// the Vistrel camera, pixel inputs are divided by the factor beforehand and pixel outputs
// multiplied by it afterwards, because the calibration counts in reference pixels. With a factor
// of 4, an input pixel of 400 is used as 100.
Types::Vector2<double> CalibrationContext::BasicTransform(BasicTransformType transformType, Types::Vector2<double> vIn)
{
    return RunTraced(QYR_CONTEXT_NAME(BasicTransform), [&]() -> Types::Vector2<double> {
        LogFuncParams(QYR_CONTEXT_TEXT(BasicTransform), "transformType, vIn", {ValueToString(transformType), ValueToString(vIn)});
        const bool vistrel = IsVistrelCamera();
        if (vistrel && IsPixelInputTransform(transformType)) {
            const double scale = 1.0 / CheckedVistrelFactor();
            vIn = {vIn.x * scale, vIn.y * scale};
        }
        if (transformType == BasicTransformType::ReferenceToPixel) {
            const auto a = GetCheckedReferenceMatrix();
            // Only the 2x2 part of the matrix is used, so neither local transform applies the
            // third column, a13 and a23.
            const double det = a[0] * a[4] - a[1] * a[3];
            // Exact inverse of PixelToReference, including its flipped y. With a11 = 2, a22 = 4
            // and zeros elsewhere, det is 8 and (6, -20) gives x = 4 * 6 / 8 = 3 and y = -(2 *
            // -20) / 8 = 5.
            Types::Vector2<double> out{(a[4] * vIn.x + a[1] * vIn.y) / det, -(a[3] * vIn.x + a[0] * vIn.y) / det};
            // Tested after the division because a floating-point zero divisor gives infinity or
            // NaN here. The finite test also catches a determinant so small that the quotient
            // overflows.
            if (det == 0 || !Cx::Finite(out))
                throw CalibrationNotAvailableException("The reference matrix cannot be inverted");
            if (vistrel) {
                const double factor = CheckedVistrelFactor();
                out = {out.x * factor, out.y * factor};
            }
            return out;
        }
        if (transformType == BasicTransformType::PixelToReference) {
            const auto a = GetCheckedReferenceMatrix();
            // The y result is negated, so the reference frame's y axis runs opposite to the
            // matrix's second row. With a11 = 2 and a22 = 4, pixel (3, 5) becomes (6, -20). Change
            // the sign here only together with ReferenceToPixel and
            // PhysicalAstigmatismToComplexAstigmatism.
            return {a[0] * vIn.x + a[1] * vIn.y, -(a[3] * vIn.x + a[4] * vIn.y)};
        }
        Tabulor::BasicTransformTypes serverType;
        // Converted before the matrix is checked, so an unsupported type is reported as such even
        // when there is no calibration either.
        try {
            serverType = ToServerTransformType(transformType);
        } catch (const bad_enum_cast&) {
            throw KelvoNotSupportedByServerVersion("This ZIV server version does not support transform type " + EnumToString(transformType));
        }
        const auto a = GetCheckedReferenceMatrix();
        Types::Vector2<double> out{0, 0};
        // The call is run in the server's apartment. The lambda captures by reference, so vIn and
        // out must stay alive until Invoke returns, and out is read only after that.
        m_server.Apartment()->Invoke([&] {
            if (!m_server)
                throw ATL::CAtlException(E_FAIL);
            HResultCheck{m_server->Transform(serverType, a[0], a[1], a[2], a[3], a[4], a[5], vIn.x, vIn.y, &out.x, &out.y, m_extra1, m_extra2)};
        });
        std::ostringstream text;
        text << "Resulting into: " << "vOut.x: " << out.x << ", vOut.y: " << out.y;
        Cx::Write(2, text.str());
        // Done after logging, so the logged result is in the server's reference pixels and the
        // returned one in image pixels.
        if (vistrel && IsPixelOutputTransform(transformType)) {
            const double factor = CheckedVistrelFactor();
            out = {out.x * factor, out.y * factor};
        }
        return out;
    });
}

// Asks by the settings alone and does not create the cached calibration object.
bool CalibrationContext::IsFocusStigmatorCalibrationAvailable()
{
    return RunTraced(QYR_CONTEXT_NAME(IsFocusStigmatorCalibrationAvailable),
                      [&] { return FocusStigmatorCalibration::IsAvailable(m_microscopeSettings); });
}

bool CalibrationContext::IsThreeFoldAstigmatismCalibrationAvailable()
{
    return RunTraced(QYR_CONTEXT_NAME(IsThreeFoldAstigmatismCalibrationAvailable),
                      [&] { return ThreeFoldAstigmatismCalibration::IsAvailable(m_microscopeSettings); });
}

// The object is made from the snapshot on first use and belongs to the cache. Callers get a plain
// pointer that they must not delete or keep longer than this context.
IFocusStigmatorCalibration* CalibrationContext::GetFocusStigmatorCalibration()
{
    return RunTraced(QYR_CONTEXT_NAME(GetFocusStigmatorCalibration), [&]() -> IFocusStigmatorCalibration* {
        return &m_focusStigmatorCalibration.Get([this] { return std::make_shared<FocusStigmatorCalibration>(m_microscopeSettings); });
    });
}

// Reader and setter of the three-fold matrix both come through here, so they work on the same
// cached object.
ThreeFoldAstigmatismCalibration* CalibrationContext::GetThreeFoldAstigmatismCalibration()
{
    return RunTraced(QYR_CONTEXT_NAME(GetThreeFoldAstigmatismCalibration), [&] {
        return &m_threeFoldAstigmatismCalibration.Get(
            [this] { return std::make_shared<ThreeFoldAstigmatismCalibration>(m_microscopeSettings); });
    });
}

bool CalibrationContext::IsCalibrated(CalibrationType calibrationType)
{
    return RunFacade(QYR_CONTEXT_NAME(IsCalibrated), [&] {
        const std::string function = BodyName(QYR_CONTEXT_TEXT(IsCalibrated));
        LogFuncParams(function.c_str(), "calibrationType", {ValueToString(calibrationType)});
        // The focus-stigmator calibration is answered from its own availability check and never
        // reaches the server or the lookup, so it needs no magnification or camera length.
        if (calibrationType == CalibrationType::FocusStigmator)
            return static_cast<ICalibrationContext*>(this)->IsFocusStigmatorCalibrationAvailable();
        const auto serverType = ToServerCalibrationType(calibrationType);
        const auto l = LookupArguments(function);
        if (!m_server)
            throw ATL::CAtlException(E_FAIL);
        Tabulor::CalibrationStatus status = Tabulor::CalibrationStatus_None;
        HResultCheck{m_server->CalibrationStatusOf(serverType, l.camera, l.modeType, 0, l.displayValue, l.lensSeries, l.lorentz,
                                                   l.kiloVolts, &status)};
        // Only the status Calibrated counts as true; every other status gives false. Settings that
        // do not allow a lookup cause an exception instead of false.
        return FromServerCalibrationStatus(status) == CalibrationStatus::Calibrated;
    });
}

std::string CalibrationContext::GetCalibrationDate(CalibrationType calibrationType)
{
    return RunFacade(QYR_CONTEXT_NAME(GetCalibrationDate), [&] {
        const std::string function = BodyName(QYR_CONTEXT_TEXT(GetCalibrationDate));
        LogFuncParams(function.c_str(), "calibrationType", {ValueToString(calibrationType)});
        const auto serverType = ToServerCalibrationType(calibrationType);
        const auto l = LookupArguments(function);
        if (!m_server)
            throw ATL::CAtlException(E_FAIL);
        std::int32_t p[6] = {0, 0, 0, 0, 0, 0};
        HResultCheck{m_server->CalibrationDate(l.camera, serverType, l.modeType, 0, l.displayValue, l.lensSeries, l.lorentz, l.kiloVolts,
                                               &p[0], &p[1], &p[2], &p[3], &p[4], &p[5])};
        // The six numbers are joined in the order received and without leading zeros: 1, 2, 3, 4,
        // 5, 6 gives "1-2-3 4:5:6". The text therefore has no fixed width and does not sort by
        // time.
        return std::to_string(p[0]) + "-" + std::to_string(p[1]) + "-" + std::to_string(p[2]) + " " + std::to_string(p[3]) + ":" +
               std::to_string(p[4]) + ":" + std::to_string(p[5]);
    });
}

Types::Vector2<double> CalibrationContext::GetPhysicalPixelSize()
{
    return RunFacade(QYR_CONTEXT_NAME(GetPhysicalPixelSize), [&]() -> Types::Vector2<double> {
        if (m_microscopeSettings.CameraName.empty())
            throw CalibrationNotAvailableException("Camera name was not supplied");
        const auto l = LookupArguments(BodyName(QYR_CONTEXT_TEXT(GetPhysicalPixelSize)));
        if (!m_server)
            throw ATL::CAtlException(E_FAIL);
        Types::Vector2<double> size{0, 0};
        HResultCheck{m_server->PhysicalPixelSize(l.camera, l.modeType, 0, l.displayValue, l.lensSeries, l.lorentz, l.kiloVolts, &size.x,
                                                 &size.y)};
        // The server answers for reference pixels. With a factor of 4 each of them covers four
        // image pixels along an axis, so a size of 8 becomes 2. This is the reverse of the scaling
        // of pixel outputs in BasicTransform.
        if (IsVistrelCamera()) {
            const double factor = CheckedVistrelFactor();
            size = {size.x / factor, size.y / factor};
        }
        return size;
    });
}

// Returns the stored value unchecked: (0, 0) means that no Vistrel detector was found at
// construction. Callers must test for this before dividing by it.
Types::Vector2<double> CalibrationContext::GetVistrelScalingFactor()
{
    return RunTraced(QYR_CONTEXT_NAME(GetVistrelScalingFactor), [&] { return m_vistrelScalingFactor; });
}

// Needs a camera name, like the pixel size. No Vistrel factor is applied, since an equal scale on
// both axes does not change an angle.
double CalibrationContext::GetActualTemRotation()
{
    return RunFacade(QYR_CONTEXT_NAME(GetActualTemRotation), [&] {
        if (m_microscopeSettings.CameraName.empty())
            throw CalibrationNotAvailableException("Camera name was not supplied");
        const auto l = LookupArguments(BodyName(QYR_CONTEXT_TEXT(GetActualTemRotation)));
        if (!m_server)
            throw ATL::CAtlException(E_FAIL);
        double rotation = 0;
        HResultCheck{m_server->ActualRotation(l.camera, l.modeType, 0, l.displayValue, l.lensSeries, l.lorentz, l.kiloVolts, &rotation)};
        return rotation;
    });
}

std::complex<double> CalibrationContext::PhysicalAstigmatismToComplexAstigmatism(double astigmatismMagnitude, double astigmatismOrientation,
                                                                                 double defocus)
{
    LogFuncParams(QYR_CONTEXT_TEXT(PhysicalAstigmatismToComplexAstigmatism), "astigmatismMagnitude, astigmatismOrientation, defocus",
                  {ValueToString(astigmatismMagnitude), ValueToString(astigmatismOrientation), ValueToString(defocus)});
    const auto a = GetCheckedReferenceMatrix();
    // Takes the unit vector of the orientation, in radians, through the matrix with the same
    // flipped y as PixelToReference. Only its direction is used later, so the matrix scale and the
    // Vistrel factor drop out.
    const double u = a[0] * std::cos(astigmatismOrientation) + a[1] * std::sin(astigmatismOrientation);
    const double v = -(a[3] * std::cos(astigmatismOrientation) + a[4] * std::sin(astigmatismOrientation));
    const double r = std::hypot(u, v);
    // Without a length there is no direction to normalise, and the division below would give NaN.
    if (r == 0 || !std::isfinite(r))
        throw CalibrationNotAvailableException("The astigmatism orientation has no direction in the reference frame");
    const std::complex<double> c(u / r, v / r);
    // The sign of the defocus picks the sign of the result, and its size is ignored. A defocus of
    // exactly zero makes the whole result zero.
    const double sign = defocus == 0 ? 0.0 : (defocus < 0 ? -1.0 : 1.0);
    const double amount = -sign * std::abs(astigmatismMagnitude);
    // Multiplying by the unit direction twice doubles its angle, so orientations half a turn apart
    // give the same result. With an identity matrix, orientation pi/2, magnitude 10 and defocus
    // -1, c is -i, amount is +10 and the result is -10.
    const std::complex<double> result = c * (c * amount);
    std::ostringstream text;
    text << "Resulting into: " << "oriVecRef x: " << u << ", oriVecRef y: " << v << ", oriCplxRef: " << c << ", astigCplxRef: " << result;
    Cx::Write(2, text.str());
    return result;
}

Types::Vector2<double> CalibrationContext::ComplexAstigmatismToObjectiveStigmatorOffset(std::complex<double> complexAstigmatism)
{
    return RunTraced(QYR_CONTEXT_NAME(ComplexAstigmatismToObjectiveStigmatorOffset), [&]() -> Types::Vector2<double> {
        const Types::Matrix2x2 m =
            static_cast<ICalibrationContext*>(this)->GetFocusStigmatorCalibration()->GetFocusStigmatorCalibration().RefAstigmatismToCoils;
        const double h = 1.5707963267948966;
        const double zero = 0.0;
        Types::Matrix2x2 n;
        // With the angles 0 and pi/2 the sines and cosines pick out single elements, so n equals
        // -m apart from rounding errors of about 1e-16 of the elements.
        n.xx = -(std::cos(zero) * m.xx + std::sin(zero) * m.yx);
        n.yx = -(std::cos(h) * m.xx + std::sin(h) * m.yx);
        n.xy = -(std::cos(zero) * m.xy + std::sin(zero) * m.yy);
        n.yy = -(std::cos(h) * m.xy + std::sin(h) * m.yy);
        std::ostringstream text;
        text << "Resulting into: " << "complexAstigmatism: " << complexAstigmatism << "astigmatismCoils: " << ValueToString(m)
             << ", refAstigmatismToCoils: " << ValueToString(n);
        Cx::Write(2, text.str());
        const double re = complexAstigmatism.real(), im = complexAstigmatism.imag();
        // The pair (re, im) is multiplied as a row vector: x uses xx and yx, y uses xy and yy.
        // With an identity calibration matrix, 3 + 4i gives about (-3, -4).
        return {n.xx * re + n.yx * im, n.xy * re + n.yy * im};
    });
}

Types::Vector2<double> CalibrationContext::PhysicalAstigmatismToObjectiveStigmatorOffset(double astigmatismMagnitude,
                                                                                          double astigmatismOrientation, double defocus)
{
    return RunTraced(QYR_CONTEXT_NAME(PhysicalAstigmatismToObjectiveStigmatorOffset), [&] {
        LogFuncParams(QYR_CONTEXT_TEXT(PhysicalAstigmatismToObjectiveStigmatorOffset), "astigmatismMagnitude, astigmatismOrientation, defocus",
                      {ValueToString(astigmatismMagnitude), ValueToString(astigmatismOrientation), ValueToString(defocus)});
        ICalibrationContext& self = *this;
        // Chains the two conversions: physical values to a complex number, then to a stigmator
        // offset. The orientation is negated on the way in, so calling the two steps by hand with
        // the same angle gives a different result.
        return self.ComplexAstigmatismToObjectiveStigmatorOffset(
            self.PhysicalAstigmatismToComplexAstigmatism(astigmatismMagnitude, -astigmatismOrientation, defocus));
    });
}

// Solves for the stigmator offset that produces the given astigmatism, the angle being in radians.
// Availability is checked first, so an absent calibration is reported before its matrix is read.
Types::Vector2<double> CalibrationContext::ThreeFoldAstigmatismToObjectiveStigmatorOffset(double magnitude, double angle)
{
    if (!static_cast<ICalibrationContext*>(this)->IsThreeFoldAstigmatismCalibrationAvailable())
        throw CalibrationNotAvailableException("Three-fold astigmatism calibration not performed");
    const Types::Matrix2x2 m = GetThreeFoldAstigmatismCalibration()->GetRefCoilsToAstigmatism();
    const double x = magnitude * std::cos(angle), y = magnitude * std::sin(angle);
    const double det = m.xx * m.yy - m.xy * m.yx;
    // Inverse of the row-vector product by m. With xx = 2, xy = 1, yx = 0, yy = 4, magnitude 6 and
    // angle 0, det is 8 and the offset is (24 / 8, -6 / 8) = (3, -0.75); multiplied back, it gives
    // (6, 0).
    const Types::Vector2<double> out{(m.yy * x - m.yx * y) / det, (m.xx * y - m.xy * x) / det};
    if (det == 0 || !Cx::Finite(out))
        throw CalibrationNotAvailableException("The stored three-fold astigmatism calibration cannot be inverted");
    return out;
}

void CalibrationContext::SetObjectiveStigmatorToThreeFoldAstigmatism(const Types::Matrix2x2& objStigmatorTo3FoldAstigmatism)
{
    const auto& m = objStigmatorTo3FoldAstigmatism;
    // A determinant of exactly zero is refused before anything is stored, because
    // ThreeFoldAstigmatismToObjectiveStigmatorOffset has to divide by it. A nearly singular matrix
    // is accepted.
    if (m.yy * m.xx - m.xy * m.yx == 0.0)
        throw KelvoException("objStigmatorTo3FoldAstigmatism matrix cannot be inverted!");
    GetThreeFoldAstigmatismCalibration()->SetRefCoilsToAstigmatism(m);
}

#undef QYR_CONTEXT_NAME
#undef QYR_CONTEXT_TEXT

} // namespace Qyr::Tem::Kelvo::Base
