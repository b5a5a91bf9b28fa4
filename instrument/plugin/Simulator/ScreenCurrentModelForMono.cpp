// The fitted screen-current model of the monochromator tuning.
#include "Simulator/ScreenCurrentModels.h"

#include "Base/ConstantTables.h"
#include "Core/CallPattern.h"
#include "Kelvo/Optics.h"
#include "Kelvo/OpticsInterfaces.h"
#include "Kelvo/SourceInterfaces.h"

#include <Keelson/Logging.h>

#include <cstdio>

namespace Qyr::Tem::Kelvo::Simulator {

namespace MonoModelDetail {

constexpr double kNoCurrent = 6.66e-18;

std::string Pair(const char* first, double x, const char* second, double y)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s%.6f, %s%.6f", first, x, second, y);
    return text;
}

} // namespace MonoModelDetail

double ScreenCurrentModelForMono::GetSimulatedScreenCurrent(const std::wstring& taskName)
{
    (void)taskName;
    return Base::RunFacade(L"Qyr::Tem::Kelvo::Simulator::ScreenCurrentModelForMono::GetSimulatedScreenCurrent", [&] {
        IColumn& column = m_instrument->GetColumn();
        IMonochromatorAlignments& alignments = column.GetSource().GetMonochromator().GetAlignments();
        const double monoX = alignments.GetShiftX()->GetUser();
        const double monoY = alignments.GetShiftY()->GetUser();
        auto logger = Logging::Logger::GetInstance();
        logger->WriteInfo(L"ScreenCurrentModelForMono", MonoModelDetail::Pair("Monochromator shiftX: ", monoX, "Monochromator shiftY: ", monoY));
        const auto beam = column.GetOptics().GetDeflectors().GetBeamDcDeflector().GetRawShift();
        logger->WriteInfo(L"ScreenCurrentModelForMono", MonoModelDetail::Pair("User beam shiftX: ", beam.x, "User beam shiftY: ", beam.y));
        return SimulateCurrentForMono(beam.x, beam.y, monoX, monoY);
    });
}

double ScreenCurrentModelForMono::SimulateCurrentForMono(double beamShiftX, double beamShiftY, double monoShiftX, double monoShiftY)
{
    double current = SimulateCurrentFromBeamShift(beamShiftX, beamShiftY);
    if (current > MonoModelDetail::kNoCurrent)
        current = SimulateCurrentFromMono(monoShiftX, monoShiftY);
    return current;
}

double ScreenCurrentModelForMono::SimulateCurrentFromBeamShift(double beamShiftX, double beamShiftY)
{
    const double dx = beamShiftX - static_cast<double>(MonoScreenCurrentCentre[0]);
    const double dy = beamShiftY - static_cast<double>(MonoScreenCurrentCentre[1]);
    return dx * dx + dy * dy < 0.04000000000000001 ? 1.15529847585e-8 : MonoModelDetail::kNoCurrent;
}

double ScreenCurrentModelForMono::SimulateCurrentFromMono(double x, double y)
{
    if (y < -0.3 || y > 0.3 || x < 3.2e-5 || x > 5.5e-5)
        return MonoModelDetail::kNoCurrent;
    const double p = 0.00560292 * x - 9.57345e-8 - 87.181 * x * x + 347002 * x * x * x - 1.89074e-9 * y - 9.52075e-8 * y * y + 4.24485e-8 * y * y * y;
    return p < 0 ? MonoModelDetail::kNoCurrent : p;
}

} // namespace Qyr::Tem::Kelvo::Simulator
