// The viewing-screen camera's frames: the simulator's screen-image model drawn from the server's own
// state, so that the server and the plug-in's simulation show one beam.
#include "ScreenCameraModel.h"
#include "InstrumentServer/ScreenCameraModel.h"
#include "ServerCore.h"
#include "SourceModel.h"

#include "RaskGlowpaneLib/RaskGlowpaneLib.h"
#include "RaskVacuumLib/RaskVacuumStates.h"

#include <Simulator/Models/BeamArithmetic.h>
#include <Simulator/Models/ScreenImage.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Qyr::InstrumentServer {

namespace ScreenCameraModelDetail {

using Detail::Server;
namespace Sim = Qyr::Tem::Kelvo::Simulator;

double Number(const std::string& name, double fallback = 0.0)
{
    try {
        const Value value = Server::Instance().Get(name);
        if (const auto* i = std::get_if<std::int32_t>(&value))
            return *i;
        if (const auto* d = std::get_if<double>(&value))
            return *d;
    } catch (const std::exception&) {
    }
    return fallback;
}

Sim::Vector2 Pair(const std::string& name)
{
    try {
        const Value value = Server::Instance().Get(name);
        if (const auto* v = std::get_if<std::vector<double>>(&value); v && v->size() >= 2)
            return {(*v)[0], (*v)[1]};
    } catch (const std::exception&) {
    }
    return {};
}

Sim::Vector2 Sum(std::initializer_list<const char*> names)
{
    Sim::Vector2 sum;
    for (const char* name : names) {
        const auto v = Pair(name);
        sum.x += v.x;
        sum.y += v.y;
    }
    return sum;
}

// The table of the objective mode (LM, HM, Lorentz), empty for another mode or without one.
std::vector<double> ModeTable(const std::string& prefix, int mode)
{
    static const char* const modes[] = {"LM", "HM", "Lorentz"};
    if (mode < 0 || mode > 2)
        return {};
    try {
        const Value value = Server::Instance().Get(prefix + modes[mode]);
        if (const auto* v = std::get_if<std::vector<double>>(&value))
            return *v;
    } catch (const std::exception&) {
    }
    return {};
}

// The present step of a table as the object model hands it out: the index held within the table.
// False without a table.
bool PresentStep(const std::string& prefix, int mode, const char* indexSetting, double& value, double& index)
{
    const auto table = ModeTable(prefix, mode);
    if (table.empty())
        return false;
    index = std::clamp(Number(indexSetting), 0.0, static_cast<double>(table.size() - 1));
    value = table[static_cast<std::size_t>(index)];
    return true;
}

} // namespace ScreenCameraModelDetail

Qyr::Tem::Kelvo::Simulator::MicroscopeState ScreenCameraMicroscopeState()
{
    using namespace ScreenCameraModelDetail;
    Sim::MicroscopeState state;
    const Sim::SimulatorSettings defaults;
    state.beamOn = Number("Source.HighTensionState") != 0 && Number("Column.Blanked") == 0 &&
                   Number("Vacuum.ColumnValves") == static_cast<double>(Qyr::Tem::Rask4::Com::RaskVacuumLib::ColumnValvesState_Open);
    state.objectiveMode = static_cast<int>(Number("ColumnMode.ObjectiveMode"));
    state.probeMode = static_cast<int>(Number("ColumnMode.ProbeMode"));
    state.projectorMode = static_cast<int>(Number("ColumnMode.ProjectorMode"));
    // The rotations per step are the magnification and camera-length objects' own, of the present
    // step (the index held within its table).
    double index = 0;
    if (state.projectorMode == 0) {
        if (PresentStep("Optics.Magnifications.", state.objectiveMode, "Optics.MagnificationIndex", state.magnification, index))
            state.imageRotation = 0.05 * index - 0.2;
    } else {
        if (PresentStep("Optics.CameraLengths.", state.objectiveMode, "Optics.CameraLengthIndex", state.magnification, index))
            state.imageRotation = 0.01 * index;
    }
    state.imageRotation = Sim::SnapRotation(state.imageRotation);
    state.sourceType = static_cast<int>(Number("Source.Type"));
    if (state.sourceType == 0)
        state.emissionCurrent = Detail::SourceModel::EmissionCurrent();
    // The field-emission gun's gun lens as its gun-lens interface serves it.
    state.gunLens = state.sourceType == 1 ? Number("Feg.GunLens", defaults.referenceGunLens) : defaults.referenceGunLens;
    // Lens 1 is C2; the plug-in reads its output value times 1.044.
    state.c2 = Number("Lenses.1.Output") * 1.044;
    if (Number("ColumnMode.IlluminationMode") == 1) {   // parallel
        state.parallelIllumination = true;
        state.illuminatedAreaRadius = Number("Optics.IlluminatedAreaDiameter") * 0.5;
    }
    state.spotSize = std::max(1.0, Number("Optics.SpotSizeIndex", 1.0));
    state.beamShift = Sum({"BeamDeflector.Shift", "BeamDeflectorAlignments.Shift"});
    state.condenserStigmator = Pair("Stigmators.1.Input");
    state.imageShift = Sum({"ImageDeflector.Shift", "ImageDeflectorAlignments.Shift", "ImageDeflectorAlignments.MagnificationDependentShiftCorrection"});
    // The C2 mechanism (id 2): its selected aperture while inserted, changing or aligning.
    const auto mechanisms = static_cast<std::int32_t>(Number("Apertures.Count"));
    for (std::int32_t m = 0; m < mechanisms; ++m) {
        const std::string prefix = "Apertures." + std::to_string(m) + ".";
        if (Number(prefix + "Id") != 2)
            continue;
        const auto mechanismState = static_cast<std::int32_t>(Number(prefix + "State"));
        const auto selected = static_cast<std::int32_t>(Number(prefix + "Selected", -1));
        if ((mechanismState == 1 || mechanismState == 2 || mechanismState == 6) && selected >= 0) {
            const std::string aperture = prefix + std::to_string(selected) + ".";
            const double diameter = Number(aperture + "Diameter", -1.0);
            if (diameter > 0) {
                state.c2ApertureDiameter = diameter * 1e-6;   // the server keeps micrometres
                state.c2ApertureOffset = Pair(aperture + "Offset");
            }
        }
        break;
    }
    state.pixelSize = {Sim::ScreenPixelSize(static_cast<int>(Number("Configuration.ProductFamily", 1))),
                       Sim::ScreenPixelSize(static_cast<int>(Number("Configuration.ProductFamily", 1)))};
    return state;
}

namespace CameraAcquisitionDetail {

bool IsScreenCamera(const CameraSetup& setup) { return setup.name == L"vistrel"; }

SensorImage DrawScreenCameraFrame(const CameraSetup& setup, const AcquisitionValues& values)
{
    namespace Sim = Qyr::Tem::Kelvo::Simulator;
    Sim::SimulatorSettings settings;
    const auto& sensor = setup.readOutArea;
    settings.imageSize = {static_cast<double>(sensor[2] - sensor[0]), static_cast<double>(sensor[3] - sensor[1])};
    Sim::MicroscopeState state = ScreenCameraMicroscopeState();
    state.binning = {static_cast<double>(values.binningX), static_cast<double>(values.binningY)};
    state.pixelSize = {state.pixelSize.x * state.binning.x, state.pixelSize.y * state.binning.y};
    state.imageSize = settings.imageSize;
    SensorImage image;
    image.width = (values.area[2] - values.area[0]) / values.binningX;
    image.height = (values.area[3] - values.area[1]) / values.binningY;
    image.pixels.assign(static_cast<std::size_t>(std::max(0, image.width)) * static_cast<std::size_t>(std::max(0, image.height)), 0.0f);
    // The camera looks at the fluorescent screen: dark while the screen is not inserted.
    if (ScreenCameraModelDetail::Number("Glowpane.InsertionState") !=
        static_cast<double>(Qyr::Tem::Rask4::Com::RaskGlowpaneLib::GlowpaneInsertionState_Inserted))
        return image;
    Sim::SimulatorImage drawn;
    try {
        drawn = Sim::DrawScreenImage(settings, state);
    } catch (const std::exception&) {
        return image;   // a beam the model cannot draw lights nothing
    }
    // The drawn image covers the whole sensor at the binning: cut the area out of it.
    const std::int32_t left = (values.area[0] - sensor[0]) / values.binningX;
    const std::int32_t top = (values.area[1] - sensor[1]) / values.binningY;
    for (std::int32_t row = 0; row < image.height; ++row)
        for (std::int32_t column = 0; column < image.width; ++column) {
            const std::int32_t x = left + column;
            const std::int32_t y = top + row;
            if (x < 0 || y < 0 || x >= drawn.Width() || y >= drawn.Height())
                continue;
            image.pixels[static_cast<std::size_t>(row) * image.width + column] = static_cast<float>(drawn.At(x, y));
        }
    return image;
}

} // namespace CameraAcquisitionDetail

} // namespace Qyr::InstrumentServer
