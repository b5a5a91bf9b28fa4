// The settings reader: the file through the model library, the microscope through the object model.
#include "Simulator/SettingsReader.h"
#include "Simulator/Models/BeamArithmetic.h"
#include "Simulator/Models/RawImageAccess.h"
#include "Simulator/Models/SettingsFile.h"

#include "Core/CallPattern.h"
#include "Kelvo/Apertures.h"
#include "Kelvo/CameraLength.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/ColumnDevices.h"
#include "Kelvo/ColumnMode.h"
#include "Kelvo/FieldEmission.h"
#include "Kelvo/LensInterfaces.h"
#include "Kelvo/Magnification.h"
#include "Kelvo/Optics.h"
#include "Kelvo/OpticsInterfaces.h"
#include "Kelvo/Stage.h"
#include "Kelvo/Stigmators.h"
#include "Kelvo/Vacuum.h"

#include <Keelson/Exceptions.h>
#include <Keelson/ImageHelper.h>
#include <Keelson/Logging.h>
#include <Keelson/MultiThreadedApartment.h>
#include <Keelson/ScopedLog.h>

#include <filesystem>

namespace Qyr::Tem::Kelvo::Simulator::MicroscopeModel {

namespace SettingsReaderDetail {

std::string Utf8(const std::wstring& text)
{
    const std::u8string bytes = std::filesystem::path(text).u8string();
    return std::string(bytes.begin(), bytes.end());
}

// Loads a sample image with the platform's image helper; its size and depth on the apartment.
void LoadSample(const std::wstring& path, SimulatorSettings& settings)
{
    Utilities::ImageHelper helper;
    Qyr::MtaComPtr<Pixelbank::IRawImage2> image = helper.LoadRawImage(path);
    MultiThreadedApartment::GetInstance()->Invoke([&] {
        RawImageAccess access(image.Get(), false);
        settings.imageSize = {static_cast<double>(access.Width()), static_cast<double>(access.Height())};
        ATL::CComPtr<Pixelbank::IRawImageFormat> format;
        Qyr::ThrowIfFailed(image->get_Format(&format));
        LONG bits = 0;
        Qyr::ThrowIfFailed(format->get_BitsPerPixel(&bits));
        settings.bitDepth = static_cast<std::int16_t>(bits);
    });
    settings.sampleImage = image;
}

} // namespace SettingsReaderDetail

SettingsReader::SettingsReader(IInstrument* instrument, const std::wstring& settingsPath) : m_instrument(instrument)
{
    LoadSettings(settingsPath);
}

void SettingsReader::LoadSettings(const std::wstring& settingsPath)
{
    constexpr const wchar_t* name = L"Qyr::Tem::Kelvo::Simulator::MicroscopeModel::SettingsReader::LoadSettings";
    try {
        ScopedLog log(name);
        try {
            auto mode = m_instrument->GetColumn().GetMode();
            mode->SetObjectiveMode(ObjectiveMode::LM);
            mode->SetProjectorMode(ProjectorMode::Imaging);
            auto& optics = m_instrument->GetColumn().GetOptics();
            auto magnifications = optics.GetMagnifications(mode);
            m_settings.minimalMagnification = (*magnifications)[0]->GetNominalMagnification();
            mode->SetProjectorMode(ProjectorMode::Diffraction);
            auto cameraLengths = optics.GetCameraLengths(mode);
            m_settings.minimalCameraLength = (*cameraLengths)[0]->GetNominalCameraLength();
        } catch (const std::exception& e) {
            Logging::Logger::GetInstance()->WriteError(L"SettingsReader",
                                                       std::string("An error occurred while computing minimal magnification. Details: ") + e.what());
        }
        const std::string path = SettingsReaderDetail::Utf8(settingsPath);
        try {
            ReadSettingsFile(path, m_settings, &SettingsReaderDetail::LoadSample);
        } catch (const std::exception& e) {
            Logging::Logger::GetInstance()->WriteError(L"SettingsReader", "An error occurred while parsing " + path + ". Details: " + e.what());
        }
    } catch (...) {
        HandleException(name, true);
    }
}

void SettingsReader::LoadState(MicroscopeState& state)
{
    constexpr const wchar_t* name = L"Qyr::Tem::Kelvo::Simulator::MicroscopeModel::SettingsReader::LoadState";
    try {
        ScopedLog log(name);
        IColumn& column = m_instrument->GetColumn();
        IOptics& optics = column.GetOptics();
        // The beam reaches the screen only unblanked, through open valves, past a retracted beam
        // stopper and onto an inserted screen; the source's part (high tension, emission) follows it.
        state.beamOn = !column.IsBlanked() && m_instrument->GetVacuum().GetColumnValveState() == ColumnValvesState::Open;
        if (state.beamOn && column.IsBeamStopperSupported()) {
            IBeamStopper& stopper = column.GetBeamStopper();
            state.beamOn = !stopper.IsAvailable() || stopper.GetState() == BeamStopperRetracted;
        }
        if (state.beamOn)
            state.beamOn = m_instrument->GetDetectors().GetGlowpaneDetector().GetInsertionState() == DetectorInsertionState::Inserted;
        auto mode = column.GetMode();
        state.objectiveMode = static_cast<int>(mode->GetObjectiveMode());
        state.probeMode = static_cast<int>(mode->GetProbeMode());
        state.projectorMode = static_cast<int>(mode->GetProjectorMode());
        if (state.projectorMode == 0) {
            auto magnification = optics.GetMagnification();
            state.magnification = magnification->GetNominalMagnification();
            state.imageRotation = magnification->GetImageRotation();
        } else {
            auto cameraLength = optics.GetCameraLength();
            state.magnification = cameraLength->GetNominalCameraLength();
            state.imageRotation = cameraLength->GetDiffractionPatternRotation();
        }
        state.imageRotation = SnapRotation(state.imageRotation);
        ISource& source = column.GetSource();
        state.sourceType = static_cast<int>(source.GetType());
        if (state.sourceType == 0)
            state.emissionCurrent = source.GetThermionicSource().GetActualEmissionCurrent();
        state.gunLens = m_settings.referenceGunLens;
        if (state.sourceType == 1) {
            auto& alignments = source.GetFieldEmissionSourceAlignments();
            if (alignments.IsGunlensSettingSupported())
                state.gunLens = alignments.GetGunlensSetting();
            // The field-emission gun emits only in operate.
            state.beamOn = state.beamOn && alignments.GetAlignmentsState() == FieldEmissionSourceAlignmentsState::Operate;
        } else if (state.sourceType == 0) {
            state.beamOn = state.beamOn && state.emissionCurrent > 0;
        }
        state.beamOn = state.beamOn && source.GetHighVoltageState() == HighVoltageState::On;
        ILensCollection& lenses = optics.GetLenses();
        if (!lenses.IsIC2LensSupported())
            throw KelvoException("C2 lens not supported: the model can't work!");
        state.c2 = lenses.GetC2Lens().GetOutputValue() * 1.044;
        if (mode->GetIlluminationMode() == IlluminationMode::Parallel) {
            state.parallelIllumination = true;
            state.illuminatedAreaRadius = optics.GetIlluminatedAreaDiameter() * 0.5;
        }
        state.spotSize = static_cast<double>(optics.GetSpotSizeIndex());
        IDeflectorCollection& deflectors = optics.GetDeflectors();
        IBeamDcDeflector& beam = deflectors.GetBeamDcDeflector();
        const auto aligned = beam.GetAlignments()->GetShift();
        const auto raw = beam.GetRawShift();
        state.beamShift = {aligned.x + raw.x, aligned.y + raw.y};
        const auto stigmator = optics.GetStigmators().Get(StigmatorType::CondenserStigmator)->GetInputValue();
        state.condenserStigmator = {stigmator.x, stigmator.y};
        IImageDcDeflector& image = deflectors.GetImageDcDeflector();
        auto imageAlignments = image.GetAlignments();
        const auto imageAligned = imageAlignments->GetShift();
        const auto imageRaw = image.GetRawShift();
        const auto magnificationShift = imageAlignments->GetMagnificationDependentShiftCorrection();
        state.imageShift = {imageAligned.x + imageRaw.x + magnificationShift.x, imageAligned.y + imageRaw.y + magnificationShift.y};
        for (auto& mechanism : column.GetApertureMechanismCollection()) {
            if (mechanism.GetId() != ApertureMechanismC2)
                continue;
            const auto mechanismState = mechanism.GetState();
            if (mechanismState != ApertureMechanismInserted && mechanismState != ApertureMechanismChanging &&
                mechanismState != ApertureMechanismAligning)
                break;
            auto aperture = mechanism.GetSelectedAperture();
            const std::optional<double> diameter = aperture ? aperture->GetDiameter() : std::nullopt;
            if (diameter) {
                state.c2ApertureDiameter = *diameter;
                const auto offset = aperture->GetOffset();
                state.c2ApertureOffset = {offset.x, offset.y};
                break;
            }
        }
        const StagePosition position = column.GetStage().GetPosition();
        state.stagePosition = {position.x, position.y, position.z, position.a, position.b};
    } catch (...) {
        HandleException(name, true);
    }
}

} // namespace Qyr::Tem::Kelvo::Simulator::MicroscopeModel
