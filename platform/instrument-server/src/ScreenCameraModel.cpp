// The viewing-screen camera's frames: the simulator's screen-image model drawn from the server's own
// state, so that the server and the plug-in's simulation show one beam.
#include "ScreenCameraModel.h"
#include "InstrumentServer/ScreenCameraModel.h"
#include "BeamModel.h"
#include "ServerCore.h"

#include "RaskGlowpaneLib/RaskGlowpaneLib.h"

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

namespace ScreenCameraModelDetail {

Sim::MicroscopeState StateOf(const Detail::Beam::State& beam)
{
    Sim::MicroscopeState state;
    // The beam is the server's one beam: it reaches the screen while the source emits, the beam
    // passes the blanker, the valves and the stopper, and the screen is inserted; its source, gun
    // lens, spot size and C2 aperture are the beam's.
    state.beamOn = beam.sourceOn && beam.Passes() &&
                   Number("Glowpane.InsertionState") == static_cast<double>(Qyr::Tem::Rask4::Com::RaskGlowpaneLib::GlowpaneInsertionState_Inserted);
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
    state.sourceType = beam.sourceType;
    state.emissionCurrent = beam.emissionCurrent;
    state.gunLens = beam.gunLens;
    // Lens 1 is C2; the plug-in reads its output value times 1.044.
    state.c2 = Number("Lenses.1.Output") * 1.044;
    if (Number("ColumnMode.IlluminationMode") == 1) {   // parallel
        state.parallelIllumination = true;
        state.illuminatedAreaRadius = Number("Optics.IlluminatedAreaDiameter") * 0.5;
    }
    state.spotSize = beam.spotSize;
    state.beamShift = Sum({"BeamDeflector.Shift", "BeamDeflectorAlignments.Shift"});
    state.condenserStigmator = Pair("Stigmators.1.Input");
    state.imageShift = Sum({"ImageDeflector.Shift", "ImageDeflectorAlignments.Shift", "ImageDeflectorAlignments.MagnificationDependentShiftCorrection"});
    state.c2ApertureDiameter = beam.apertureDiameter * 1e-6;   // the server keeps micrometres
    state.c2ApertureOffset = {beam.apertureOffset[0], beam.apertureOffset[1]};
    state.pixelSize = {Sim::ScreenPixelSize(static_cast<int>(Number("Configuration.ProductFamily", 1))),
                       Sim::ScreenPixelSize(static_cast<int>(Number("Configuration.ProductFamily", 1)))};
    return state;
}

// The simulator settings of the server's screen: the defaults, with the smallest magnification and
// camera length of the LM tables, as the plug-in's settings reader takes them from the column.
Sim::SimulatorSettings ScreenSettings()
{
    Sim::SimulatorSettings settings;
    if (const auto table = ModeTable("Optics.Magnifications.", 0); !table.empty())
        settings.minimalMagnification = table.front();
    if (const auto table = ModeTable("Optics.CameraLengths.", 0); !table.empty())
        settings.minimalCameraLength = table.front();
    return settings;
}

} // namespace ScreenCameraModelDetail

double ScreenCurrentOnTheScreen()
{
    using namespace ScreenCameraModelDetail;
    const Detail::Beam::State beam = Detail::Beam::Read();
    Sim::MicroscopeState state = StateOf(beam);
    if (!state.beamOn || !(beam.columnCurrent > 0))
        return 0.0;
    Sim::SimulatorSettings settings = ScreenSettings();
    settings.imageSize = {982.0, 982.0};   // the screen image without a sample image
    // The measuring image covers the whole screen at the settings' resolution.
    const Sim::Vector2 screen{state.pixelSize.x * settings.imageSize.x * settings.screenSizeFactor,
                              state.pixelSize.y * settings.imageSize.y * settings.screenSizeFactor};
    state.pixelSize = {screen.x / settings.screenCurrentAreaResolution.x, screen.y / settings.screenCurrentAreaResolution.y};
    state.imageSize = settings.screenCurrentAreaResolution;
    try {
        Sim::BeamModel model = Sim::ModelMicroscope(settings, state);
        model.estimatedScreenCurrent = beam.columnCurrent;
        return Sim::ComputeIlluminatedFraction(model) * beam.columnCurrent;
    } catch (const std::exception&) {
        return 0.0;   // a beam the model cannot place lands nowhere
    }
}

Qyr::Tem::Kelvo::Simulator::MicroscopeState ScreenCameraMicroscopeState()
{
    return ScreenCameraModelDetail::StateOf(Detail::Beam::Read());
}

namespace CameraAcquisitionDetail {

bool IsScreenCamera(const CameraSetup& setup) { return setup.name == L"vistrel"; }

SensorImage DrawScreenCameraFrame(const CameraSetup& setup, const AcquisitionValues& values, double current)
{
    namespace Sim = Qyr::Tem::Kelvo::Simulator;
    // The grid the screen current sees: placed with the column's smallest magnification.
    Sim::SimulatorSettings settings = ScreenCameraModelDetail::ScreenSettings();
    const auto& sensor = setup.readOutArea;
    settings.imageSize = {static_cast<double>(sensor[2] - sensor[0]), static_cast<double>(sensor[3] - sensor[1])};
    Sim::MicroscopeState state = ScreenCameraModelDetail::StateOf(Detail::Beam::Read());
    // Lit by what reached the screen over the exposure, whatever the beam does now.
    state.beamOn = current > 0;
    state.binning = {static_cast<double>(values.binningX), static_cast<double>(values.binningY)};
    state.pixelSize = {state.pixelSize.x * state.binning.x, state.pixelSize.y * state.binning.y};
    state.imageSize = settings.imageSize;
    SensorImage image;
    image.width = (values.area[2] - values.area[0]) / values.binningX;
    image.height = (values.area[3] - values.area[1]) / values.binningY;
    image.pixels.assign(static_cast<std::size_t>(std::max(0, image.width)) * static_cast<std::size_t>(std::max(0, image.height)), 0.0f);
    if (!state.beamOn)
        return image;
    Sim::SimulatorImage drawn;
    try {
        // The model's geometry, with the current that reached the screen (the one beam's formula,
        // and the source's brightness with it).
        Sim::BeamModel model = Sim::ModelMicroscope(settings, state);
        model.estimatedScreenCurrent = current;
        model.imageSize.x /= model.binning.x;
        model.imageSize.y /= model.binning.y;
        drawn = Sim::DrawBeamImage(model);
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
