// The objective lens's aberration coefficients, from the server or the built-in tables.
#include "Base/ObjectiveLensProperties.h"
#include "Kelvo/ColumnMode.h"
#include "Base/Instrument.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <Keelson/TemServerVersion.h>
#include <RaskOpticsLib/RaskLenses.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <utility>

namespace Lenses = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace Qyr::Tem::Kelvo::Base {

namespace {

// One data point of a lens type's list: high tension (volts) with Cs and Cc.
struct LensDataPoint {
    // Converted from the table's key, so that it compares and interpolates directly against a
    // voltage in double.
    double highTension;
    LensCoefficients coefficients;
};

std::string LensPointText(double x, double y)
{
    return "x: " + ValueToString(x) + ", y: " + ValueToString(y);
}

// Follows the straight line through both points, also beyond them. The two x values must differ,
// otherwise the slope divides by zero; GetLensCoefficient returns before calling this when they
// are equal.
double InterpolateLinear(std::pair<double, double> dataPoint1, std::pair<double, double> dataPoint2, double x)
{
    LogFuncParams("`anonymous-namespace'::InterpolateLinear", "dataPoint1, dataPoint2, x",
                  {LensPointText(dataPoint1.first, dataPoint1.second), LensPointText(dataPoint2.first, dataPoint2.second), ValueToString(x)});
    const auto [x1, y1] = dataPoint1;
    const auto [x2, y2] = dataPoint2;
    const double slope = (y2 - y1) / (x2 - x1);
    // For (200000, 1.2) and (300000, 1.4) the slope is 0.000002, so x = 250000 gives 1.2 - 0.4 +
    // 0.5 = 1.3.
    return y1 - x1 * slope + slope * x;
}

using LensTypeLevel = LensCoefficientTable::mapped_type;

// The last point at or below the high tension and the one after it (the same point at the end of
// the list); the first point twice when the high tension lies below every point.
std::pair<LensDataPoint, LensDataPoint> FindNearestLensCoefficients(const LensTypeLevel& level, LensType lensType, double voltage)
{
    LogFuncParams("`anonymous-namespace'::FindNearestLensCoefficients", "lensType, voltage", {ToLatencyKeyword(lensType), ValueToString(voltage)});
    const auto found = level.find(lensType);
    // An empty list is refused together with a missing one, because the first point is
    // dereferenced below.
    if (found == level.end() || found->second.empty())
        throw KelvoException("No lens coefficients available for this Lens type.");
    const auto& points = found->second;
    const auto point = [](const auto& entry) { return LensDataPoint{static_cast<double>(entry.first), entry.second}; };
    LensDataPoint lower = point(*points.begin());
    LensDataPoint upper = lower;
    // The last match wins, so the walk relies on the points coming in ascending high tension. With
    // points at 80000, 200000 and 300000, a voltage of 200000 ends with the pair 200000 and
    // 300000, and 310000 ends with 300000 twice.
    for (auto it = points.begin(); it != points.end(); ++it) {
        if (static_cast<double>(it->first) <= voltage) {
            lower = point(*it);
            const auto next = std::next(it);
            upper = next == points.end() ? lower : point(*next);
        }
    }
    return {lower, upper};
}

// Interpolates between the two neighbouring points and holds the end values outside the list: a
// voltage below the first point gets the first point's coefficients, one above the last gets the
// last point's.
LensCoefficients GetLensCoefficient(const LensTypeLevel& level, LensType lensType, double voltage)
{
    LogFuncParams("`anonymous-namespace'::GetLensCoefficient", "lensType, voltage", {ToLatencyKeyword(lensType), ValueToString(voltage)});
    const auto [lower, upper] = FindNearestLensCoefficients(level, lensType, voltage);
    // Equal ends mean that there is nothing to interpolate; without this return the slope would be
    // 0 divided by 0.
    if (lower.highTension == upper.highTension)
        return lower.coefficients;
    const double cs = InterpolateLinear({lower.highTension, lower.coefficients.Cs}, {upper.highTension, upper.coefficients.Cs}, voltage);
    const double cc = InterpolateLinear({lower.highTension, lower.coefficients.Cc}, {upper.highTension, upper.coefficients.Cc}, voltage);
    return {cs, cc};
}

// Narrows down step by step: product family and operating mode select the table, the high-tension
// class selects the row, lens type and actual voltage select the points. A step that finds nothing
// throws with its own message, so the first mismatch in this order is the one reported.
LensCoefficients GetLensCoefficientsImpl(ProductFamily productFamily, std::int32_t highVoltageClass, std::int32_t actualVoltage,
                                         LensType lensType, ColumnOperatingMode columnOperatingMode)
{
    LogFuncParams("`anonymous-namespace'::GetLensCoefficientsImpl", "productFamily, highVoltageClass, actualVoltage, lensType, columnOperatingMode",
                  {ToLatencyKeyword(productFamily), std::to_string(highVoltageClass), std::to_string(actualVoltage),
                   ToLatencyKeyword(lensType), ValueToString(columnOperatingMode)});
    if (productFamily != Colosk && productFamily != Morvath)
        throw KelvoException("No lens coefficients available for this product family");
    if (columnOperatingMode != ColumnOperatingMode::ZIV && columnOperatingMode != ColumnOperatingMode::STEM)
        throw KelvoException("Unknown Column Operating Mode");
    const LensCoefficientTable* table = SelectLensCoefficientTable(productFamily, static_cast<std::int32_t>(columnOperatingMode));
    // The class has to equal a key exactly, which is why HighTensionClass snaps the instrument's
    // values to round numbers first.
    const auto byClass = table->find(highVoltageClass);
    if (byClass == table->end())
        throw KelvoException("No lens coefficients available for the high voltage class of this instrument.");
    // The class and the actual voltage are separate inputs: an instrument of class 300000 running
    // at 200000 V stays in the row of 300000 and is interpolated there at 200000.
    return GetLensCoefficient(byClass->second, lensType, static_cast<double>(actualVoltage));
}

// Reads one coefficient from the server's lens properties: the current revision, else the earlier.
double ReadServerLensCoefficient(IUnknown* held, HRESULT (Lenses::IObjectiveLensProperties::*current)(double*),
                                 HRESULT (Lenses::IObjectiveLensPropertiesLegacy::*legacy)(double*))
{
    double value = 0;
    // A null result means that the object lacks this revision, and the earlier one is tried; once
    // a revision answers, the other is not asked.
    if (auto typed = QueryAs<Lenses::IObjectiveLensProperties>(held)) {
        CallComMethod(typed.p, current, &value);
        return value;
    }
    if (auto typed = QueryAs<Lenses::IObjectiveLensPropertiesLegacy>(held)) {
        CallComMethod(typed.p, legacy, &value);
        return value;
    }
    throw KelvoNotSupportedException("Not Supported. Could not convert lens properties. ");
}

} // namespace

// The range is tested before the cast because converting a double outside the 32-bit range is
// undefined. The test is a negated conjunction so that NaN, for which both comparisons are false,
// is refused too.
std::int32_t WholeVolts(double volts)
{
    // A high tension the 32-bit volts cannot hold (or no number at all) is no microscope's.
    if (!(volts > -2147483648.0 && volts < 2147483648.0))
        throw KelvoException("High voltage out of range: " + ValueToString(volts));
    return static_cast<std::int32_t>(volts);   // truncated toward zero
}

std::int32_t HighTensionClass(const std::vector<double>& fixedValues)
{
    // Starting at 0 gives class 0 for an empty list or one without positive values.
    double largest = 0;
    for (const double value : fixedValues)
        largest = std::max(largest, value);
    // The windows catch values that rounding down would put in the wrong class: 119000 becomes
    // 120000 here, but would become 115000 below. Their bounds are exclusive, so 125000 falls
    // through and stays 125000.
    if (largest > 115000 && largest < 125000)
        return 120000;
    if (largest > 190000 && largest < 210000)
        return 200000;
    if (largest > 290000 && largest < 310000)
        return 300000;
    // Integer division drops the remainder: 82500 / 5000 is 16, which gives 80000.
    return WholeVolts(largest) / 5000 * 5000;
}

LensCoefficients BuiltInLensCoefficients(IConfiguration& configuration, ISource& source,
                                         const std::function<ColumnOperatingMode()>& columnOperatingMode)
{
    const ProductFamily family = configuration.GetProductFamily();
    const std::int32_t highTensionClass = HighTensionClass(source.GetHighVoltageFixedValues());
    const LensType lensType = configuration.GetLensType();
    // Read once and used for both the table and the corrector test, so the two cannot disagree.
    const ColumnOperatingMode mode = columnOperatingMode();
    const std::int32_t actualHighTension = WholeVolts(source.GetHighVoltage());
    // The lookup comes before the corrector test, so a missing table entry throws even where Cs
    // would be set to 0.
    LensCoefficients coefficients = GetLensCoefficientsImpl(family, highTensionClass, actualHighTension, lensType, mode);
    // A spherical-aberration corrector of the present mode leaves no Cs to speak of.
    if ((mode == ColumnOperatingMode::STEM && configuration.IsProbeCorrectorAvailable()) ||
        (mode == ColumnOperatingMode::ZIV && configuration.IsImageCorrectorAvailable()))
        coefficients.Cs = 0;
    // Cc keeps its table value with or without a corrector, and a corrector of the other mode
    // changes nothing.
    return coefficients;
}

ObjectiveLensProperties::ObjectiveLensProperties(MtaComPtr<IUnknown> lensProperties, IInstrument* instrument)
    : m_instrument(instrument), m_lensProperties(std::move(lensProperties)),
      m_serverProvidesCoefficients(!(GetTemServerVersion() < VersionInfo{7, 7, 0, 0}))
{
}

ObjectiveLensProperties::~ObjectiveLensProperties() { m_lensProperties.ReleaseOnApartment(); }

double ObjectiveLensProperties::GetChromaticAberrationCoefficient()
{
    // The flag alone decides: when the server's read throws, the tables are not tried instead.
    if (m_serverProvidesCoefficients)
        return GetChromaticAberrationCoefficientFromTemServer();
    // Computes the pair and drops Cs, so this path too throws when the column is in neither ZIV
    // nor STEM mode.
    return GetBuiltInLensCoefficients().Cc;
}

double ObjectiveLensProperties::GetSphericalAberrationCoefficient()
{
    if (m_serverProvidesCoefficients)
        return GetSphericalAberrationCoefficientFromTemServer();
    return GetBuiltInLensCoefficients().Cs;
}

double ObjectiveLensProperties::GetChromaticAberrationCoefficientFromTemServer()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ObjectiveLensProperties::GetChromaticAberrationCoefficientFromTemServer", [this] {
        // The Cs and Cc getters share one signature, so a mixed-up member pointer would still
        // compile; both arguments must name the same coefficient.
        return ReadServerLensCoefficient(m_lensProperties.Get(), &Lenses::IObjectiveLensProperties::GetChromaticAberrationCoefficient,
                                         &Lenses::IObjectiveLensPropertiesLegacy::GetChromaticAberrationCoefficient);
    });
}

double ObjectiveLensProperties::GetSphericalAberrationCoefficientFromTemServer()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ObjectiveLensProperties::GetSphericalAberrationCoefficientFromTemServer", [this] {
        return ReadServerLensCoefficient(m_lensProperties.Get(), &Lenses::IObjectiveLensProperties::GetSphericalAberrationCoefficient,
                                         &Lenses::IObjectiveLensPropertiesLegacy::GetSphericalAberrationCoefficient);
    });
}

ColumnOperatingMode ObjectiveLensProperties::ReadColumnOperatingMode()
{
    return m_instrument->GetColumn().GetMode()->GetColumnOperatingMode();
}

LensCoefficients ObjectiveLensProperties::GetBuiltInLensCoefficients()
{
    // The mode is passed as a function so that it is read at its place in the sequence, after the
    // lens type and before the present high tension.
    return BuiltInLensCoefficients(m_instrument->GetConfiguration(), m_instrument->GetColumn().GetSource(),
                                   [this] { return ReadColumnOperatingMode(); });
}

} // namespace Qyr::Tem::Kelvo::Base
