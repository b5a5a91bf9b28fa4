#pragma once
// The instrument-access layer's test double: a factory whose client hands out a scripted
// instrument object model. Install it with KelvoAccess::SetFactory. Devices a test does not
// script raise KelvoException naming the device, so a test that reaches one by mistake fails
// loudly. Later test suites extend the model in place.

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include "GantryTesting/UnscriptedDevices.h"

#include <Kelvo/CameraLength.h>
#include <Kelvo/ColumnMode.h>
#include <Kelvo/Interfaces.h>
#include <Kelvo/Magnification.h>
#include <Kelvo/Vacuum.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qyr::Prismo::Testing {

class TestDetectors;       // GantryTesting/TestCameras.h
class TestCmosProtector;   // GantryTesting/TestCameras.h

// The instrument's identity. Values are set before use; the family is a plain number so that a
// test can hand out codes the platform's enumeration does not name.
class TestConfiguration : public Qyr::Tem::Kelvo::IConfiguration {
public:
    void SetProductFamily(std::int32_t family);
    void SetProductId(const std::string& productId);
    void SetProductVersion(const std::string& version);   // default "1.0"
    void SetBuildNumber(const std::string& build);        // default "1.0.0"
    void SetProductName(const std::string& name);         // default "Test microscope"
    void SetMonochromatorAvailable(bool available);       // default false
    // Every getter raises KelvoException "<getter>: the test configuration was told to fail."
    void SetFailing(bool failing);

    std::string GetBuildNumber() override;
    Qyr::Tem::Kelvo::LensType GetLensType() override;
    std::string GetProductName() override;
    std::string GetProductId() override;
    Qyr::Tem::Kelvo::ProductFamily GetProductFamily() override;
    std::string GetProductVersion() override;
    bool IsImageCorrectorAvailable() override;
    bool IsProbeCorrectorAvailable() override;
    bool IsMonochromatorAvailable() override;
    bool IsVistrelAvailable() override;
    bool IsImagingFilterAvailable() override;
    bool IsLorentzModeAvailable() override;
    bool IsPhasePlateAvailable() override;
    bool IsPneumaticBeamStopAvailable() override;
    Qyr::Tem::Kelvo::CondenserLensSystem GetCondenserLensSystem() override;
    Qyr::Tem::Kelvo::FieldEmissionSourceType GetFieldEmissionSourceType() override;
    std::string GetInstrumentSerial() override;

private:
    void CheckFailing(const char* getter) const;

    mutable std::mutex mutex_;
    std::int32_t family_ = 0;
    std::string productId_;
    std::string version_ = "1.0";
    std::string build_ = "1.0.0";
    std::string name_ = "Test microscope";
    bool monochromator_ = false;
    bool failing_ = false;
};

// The record the scripted devices keep: every call ("IOpticsAlignments::SetContent") in order,
// failures injected per call, and a hook that runs at each call before its failure or effect (a
// test requests an abort from it, say).
class TestCallLog {
public:
    // Records the call, runs the hook, then raises the injected failure when this is its turn.
    void Record(const std::string& call);
    std::vector<std::string> Calls() const;
    // The recorded calls that begin with `prefix` ("IOpticsAlignments::").
    std::vector<std::string> CallsOf(const std::string& prefix) const;
    void Clear();
    // The `occurrence`-th call of `call` from now (1 = the next one) raises KelvoException with
    // `message` (default "<call> failed (injected by the test)."), that one time.
    void FailOn(const std::string& call, int occurrence = 1, std::string message = {});
    void SetHook(std::function<void(const std::string&)> hook);

private:
    struct Failure {
        int remaining;
        std::string message;
    };
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::multimap<std::string, Failure> failures_;
    std::function<void(const std::string&)> hook_;
};

// The in-column energy filter's alignment: a narrow text that SetContent replaces.
class TestEnergyFilterAlignment : public Qyr::Tem::Kelvo::Unscripted::EnergyFilterAlignment {
public:
    explicit TestEnergyFilterAlignment(TestCallLog& log) : log_(log) {}
    void SetStoredContent(std::string content);
    std::string StoredContent() const;

    std::string GetContent() override;
    void SetContent(const std::string& content, const std::vector<std::string>& sections) override;
    void SetContent(const std::string& content) override;
    std::vector<std::string> GetSections() override;

private:
    TestCallLog& log_;
    mutable std::mutex mutex_;
    std::string content_;
};

// The in-column filter's slit service: two elements (selector 0, any other selector the second)
// with their positions and zero-energy positions (both 0 by default). StartMove sets the position
// at once; WaitForMove only records the call.
class TestQyrEnergyFilterSlit : public Qyr::Tem::Kelvo::IQyrEnergyFilterSlit {
public:
    explicit TestQyrEnergyFilterSlit(TestCallLog& log) : log_(log) {}
    double Position(int selector) const { return position_[selector == 0 ? 0 : 1]; }
    void SetStoredPosition(int selector, double position) { position_[selector == 0 ? 0 : 1] = position; }
    void SetStoredPositionZeroEnergy(int selector, double position) { zero_[selector == 0 ? 0 : 1] = position; }

    void StartMove(std::int32_t selector, double position) override;
    void WaitForMove() override;
    bool SupportsAbortMove() override;
    void AbortMove() override;
    bool SupportsClose() override;
    void Close() override;
    Qyr::Imaging::range<double> GetRange(std::int32_t selector) override;
    double GetPosition(std::int32_t selector) override;
    double GetPositionZeroEnergy(std::int32_t selector) override;
    void SetPositionZeroEnergy(std::int32_t selector, double position) override;
    double GetEnergyConversionFactor(std::int32_t selector) override;
    void SetEnergyConversionFactor(std::int32_t selector, double factor) override;

private:
    TestCallLog& log_;
    std::atomic<double> position_[2]{0.0, 0.0};
    std::atomic<double> zero_[2]{0.0, 0.0};
    std::atomic<double> factor_[2]{1.0, 1.0};
};

// The prism's calibration: eV to ampere (default 1).
class TestPrismCalibration : public Qyr::Tem::Kelvo::IEnergyFilterPrismCalibration {
public:
    explicit TestPrismCalibration(TestCallLog& log) : log_(log) {}
    double EvToAmpere() const { return evToAmpere_; }
    void SetStoredEvToAmpere(double value) { evToAmpere_ = value; }

    double GetEvToAmpere() override;
    void SetEvToAmpere(double value) override;

private:
    TestCallLog& log_;
    std::atomic<double> evToAmpere_{1.0};
};

class TestPrism : public Qyr::Tem::Kelvo::IEnergyFilterPrism {
public:
    explicit TestPrism(TestCallLog& log) : log_(log), calibration_(log) {}
    TestPrismCalibration& Calibration() { return calibration_; }

    Qyr::Tem::Kelvo::IEnergyFilterPrismCalibration& GetCalibration() override;
    double GetTotalCurrent() override;

private:
    TestCallLog& log_;
    TestPrismCalibration calibration_;
};

class TestQyrEnergyFilterService : public Qyr::Tem::Kelvo::Unscripted::QyrEnergyFilterService {
public:
    explicit TestQyrEnergyFilterService(TestCallLog& log) : log_(log), alignment_(log), slit_(log), prism_(log) {}
    TestEnergyFilterAlignment& Alignment() { return alignment_; }
    TestQyrEnergyFilterSlit& SlitService() { return slit_; }
    TestPrism& Prism() { return prism_; }
    Qyr::Tem::Kelvo::IEnergyFilterAlignment& GetAlignment() override;
    bool IsSlitServiceSupported() override;
    Qyr::Tem::Kelvo::IQyrEnergyFilterSlit& GetSlitService() override;
    Qyr::Tem::Kelvo::IEnergyFilterPrism& GetPrism() override;

private:
    TestCallLog& log_;
    TestEnergyFilterAlignment alignment_;
    TestQyrEnergyFilterSlit slit_;
    TestPrism prism_;
};

// One energy-filter aperture: its name and diameter.
class TestEnergyFilterAperture : public Qyr::Tem::Kelvo::IEnergyFilterAperture {
public:
    TestEnergyFilterAperture(TestCallLog& log, std::wstring name, double diameter)
        : log_(log), name_(std::move(name)), diameter_(diameter) {}
    std::wstring GetName() override;
    double GetDiameter() override;
    GUID GetType() override;

private:
    TestCallLog& log_;
    std::wstring name_;
    double diameter_;
};

class TestEnergyFilterApertureCollection : public Qyr::Tem::Kelvo::IEnergyFilterApertureCollection {
public:
    explicit TestEnergyFilterApertureCollection(TestCallLog& log) : log_(log) {}
    void Set(std::vector<std::shared_ptr<TestEnergyFilterAperture>> apertures);
    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, Count()); }
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    TestCallLog& log_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<TestEnergyFilterAperture>> apertures_;
};

class TestEnergyFilterService : public Qyr::Tem::Kelvo::Unscripted::EnergyFilterService {
public:
    // The filter type answered: 0 (post-column), 1 (in-column); any other value raises
    // "Unable to determine energy filter type." as the plug-in does.
    static constexpr int Undetermined = -1;
    explicit TestEnergyFilterService(TestCallLog& log) : log_(log), qyr_(log) {}
    void SetFilterType(int type) { type_ = type; }
    TestQyrEnergyFilterService& QyrService() { return qyr_; }

    Qyr::Tem::Kelvo::EnergyFilterType GetEnergyFilterType() override;
    Qyr::Tem::Kelvo::IQyrEnergyFilterService& GetQyrEnergyFilterService() override;

private:
    TestCallLog& log_;
    std::atomic<int> type_{1};
    TestQyrEnergyFilterService qyr_;
};

// The energy filter's slit: inserted or not (default retracted) and its width in eV (default 10).
class TestEnergyFilterSlit : public Qyr::Tem::Kelvo::IEnergyFilterSlit {
public:
    explicit TestEnergyFilterSlit(TestCallLog& log) : log_(log) {}
    bool Inserted() const { return inserted_; }
    void SetInserted(bool inserted) { inserted_ = inserted; }
    double Width() const { return width_; }
    void SetStoredWidth(double width) { width_ = width; }

    bool IsInserted() override;
    void Insert() override;
    void Retract() override;
    Qyr::Imaging::range<double> WidthRange() override;
    double GetWidth() override;
    void SetWidth(double value) override;
    Qyr::Imaging::range<double> CenterRange() override;
    double GetCenter() override;
    void SetCenter(double value) override;

private:
    TestCallLog& log_;
    std::atomic<bool> inserted_{false};
    std::atomic<double> width_{10.0};
};

// The zero-loss-peak calibration value in eV (default 0).
class TestZeroLossPeakCalibration : public Qyr::Tem::Kelvo::IEnergyFilterZeroLossPeakCalibration {
public:
    explicit TestZeroLossPeakCalibration(TestCallLog& log) : log_(log) {}
    double Value() const { return value_; }
    void SetStoredValue(double value) { value_ = value; }

    double GetValue() override;
    void SetValue(double value) override;
    Qyr::Imaging::range<double> GetRange() override;

private:
    TestCallLog& log_;
    std::atomic<double> value_{0.0};
};

// One drift-tube setting: its name, voltage and range [minimum, maximum).
class TestDriftTubeSetting : public Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSetting {
public:
    TestDriftTubeSetting(TestCallLog& log, std::wstring name, double value, double minimum, double maximum)
        : log_(log), name_(std::move(name)), value_(value), minimum_(minimum), maximum_(maximum) {}
    double Value() const { return value_; }

    std::wstring GetName() override;
    double GetValue() override;
    Qyr::Imaging::range<double> GetRange() override;
    void SetValue(double value) override;

private:
    TestCallLog& log_;
    std::wstring name_;
    std::atomic<double> value_;
    double minimum_;
    double maximum_;
};

class TestDriftTubeSettingCollection : public Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSettingCollection {
public:
    TestDriftTubeSettingCollection(TestCallLog& log, std::vector<std::shared_ptr<TestDriftTubeSetting>> settings)
        : log_(log), settings_(std::move(settings)) {}
    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, settings_.size()); }
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSetting> operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    TestCallLog& log_;
    std::vector<std::shared_ptr<TestDriftTubeSetting>> settings_;
};

// The energy filter: availability, mode, the service, the slit (present by default), the prism
// and high-tension energy shifts, the zero-loss-peak calibration and the drift-tube settings
// (none by default) with the active one. Every call is recorded under its interface's name.
class TestEnergyFilter : public Qyr::Tem::Kelvo::Unscripted::EnergyFilter {
public:
    explicit TestEnergyFilter(TestCallLog& log) : log_(log), service_(log), slit_(log), calibration_(log), apertures_(log) {}
    void SetAvailable(bool available) { available_ = available; }
    TestEnergyFilterService& Service() { return service_; }
    TestEnergyFilterSlit& Slit() { return slit_; }
    TestZeroLossPeakCalibration& Calibration() { return calibration_; }
    void SetHasSlit(bool has) { hasSlit_ = has; }
    void SetMode(Qyr::Tem::Kelvo::EnergyFilterMode mode) { mode_ = mode; }
    double PrismShift() const { return prismShift_; }
    void SetStoredPrismShift(double shift) { prismShift_ = shift; }
    double HighTensionShift() const { return highTensionShift_; }
    void SetStoredHighTensionShift(double shift) { highTensionShift_ = shift; }
    // Replaces the drift-tube settings (in the collection's order); none is active afterwards.
    void SetDriftTubeSettings(std::vector<std::shared_ptr<TestDriftTubeSetting>> settings);
    std::shared_ptr<TestDriftTubeSetting> MakeDriftTubeSetting(std::wstring name, double value, double minimum, double maximum);
    // The active setting (null for none).
    std::shared_ptr<TestDriftTubeSetting> ActiveDriftTube() const;
    void SetActiveDriftTube(std::shared_ptr<TestDriftTubeSetting> setting);
    // The supported apertures (none by default) and the selected one (null for none).
    void SetApertures(std::vector<std::shared_ptr<TestEnergyFilterAperture>> apertures);
    std::shared_ptr<TestEnergyFilterAperture> MakeAperture(std::wstring name, double diameter);
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> SelectedAperture() const;
    void SetSelectedAperture(std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> aperture);

    bool IsAvailable() override;
    Qyr::Tem::Kelvo::IEnergyFilterService& GetEnergyFilterService() override;
    Qyr::Tem::Kelvo::EnergyFilterMode GetEnergyFilterMode() override;
    bool HasSlit() override;
    Qyr::Tem::Kelvo::IEnergyFilterSlit& GetSlit() override;
    double GetPrismEnergyShift() override;
    void SetPrismEnergyShift(double value) override;
    double GetHighTensionEnergyShift() override;
    void SetHighTensionEnergyShift(double value) override;
    Qyr::Tem::Kelvo::IEnergyFilterZeroLossPeakCalibration& GetEnergyFilterZeroLossPeakCalibration() override;
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSettingCollection> GetSupportedDriftTubeSettings() override;
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSetting> GetActiveDriftTubeSetting() override;
    void SetActiveDriftTubeSetting(std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSetting> setting) override;
    Qyr::Tem::Kelvo::IEnergyFilterApertureCollection& GetSupportedApertures() override;
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> GetSelectedAperture() override;
    void SetAperture(std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> aperture) override;

private:
    TestCallLog& log_;
    std::atomic<bool> available_{true};
    std::atomic<bool> hasSlit_{true};
    std::atomic<Qyr::Tem::Kelvo::EnergyFilterMode> mode_{Qyr::Tem::Kelvo::EnergyFilterMode::Imaging};
    std::atomic<double> prismShift_{0.0};
    std::atomic<double> highTensionShift_{0.0};
    TestEnergyFilterService service_;
    TestEnergyFilterSlit slit_;
    TestZeroLossPeakCalibration calibration_;
    mutable std::mutex driftMutex_;
    std::vector<std::shared_ptr<TestDriftTubeSetting>> driftTubes_;
    std::shared_ptr<TestDriftTubeSetting> activeDriftTube_;
    TestEnergyFilterApertureCollection apertures_;
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> selectedAperture_;
};

// The vacuum: only the column valves are scripted (default open).
class TestVacuum : public Qyr::Tem::Kelvo::IVacuum {
public:
    explicit TestVacuum(TestCallLog& log) : log_(log) {}
    void SetColumnValves(Qyr::Tem::Kelvo::ColumnValvesState state) { valves_ = state; }

    Qyr::Tem::Kelvo::VacuumState GetState() override;
    Qyr::Tem::Kelvo::ColumnValvesState GetColumnValveState() override;
    Qyr::Tem::Kelvo::IGaugeCollection& GetGauges() override;
    void OpenColumnValves() override;
    void CloseColumnValves() override;
    bool IsBufferCycleSupported() override;
    Qyr::Tem::Kelvo::IBufferCycle& GetBufferCycle() override;
    void Evacuate() override;
    bool IsCryoCycleSupported() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICryoCycle> GetCryoCycle() override;

private:
    TestCallLog& log_;
    std::atomic<Qyr::Tem::Kelvo::ColumnValvesState> valves_{Qyr::Tem::Kelvo::ColumnValvesState::Open};
};

// The source alignment: a narrow content with its section names.
class TestSourceAlignment : public Qyr::Tem::Kelvo::Unscripted::SourceAlignment {
public:
    explicit TestSourceAlignment(TestCallLog& log) : log_(log) {}
    void SetStoredContent(std::string content, std::vector<std::string> sections = {});
    std::string StoredContent() const;
    // The sections the last SetContent named.
    std::vector<std::string> LastSections() const;

    std::string GetContent() override;
    std::vector<std::string> GetSections() override;
    void SetContent(const std::string& content, const std::vector<std::string>& sections) override;

private:
    TestCallLog& log_;
    mutable std::mutex mutex_;
    std::string content_;
    std::vector<std::string> sections_;
    std::vector<std::string> lastSections_;
};

class TestSourceService : public Qyr::Tem::Kelvo::Unscripted::SourceService {
public:
    explicit TestSourceService(TestCallLog& log) : log_(log), alignment_(log) {}
    void SetAlignmentSupported(bool supported) { supported_ = supported; }
    TestSourceAlignment& Alignment() { return alignment_; }

    Qyr::Tem::Kelvo::ISourceAlignment& GetAlignment() override;
    bool IsAlignmentSupported() override;

private:
    TestCallLog& log_;
    std::atomic<bool> supported_{true};
    TestSourceAlignment alignment_;
};

class TestSource : public Qyr::Tem::Kelvo::Unscripted::Source {
public:
    explicit TestSource(TestCallLog& log) : log_(log), service_(log) {}
    void SetSourceServiceSupported(bool supported) { supported_ = supported; }
    TestSourceService& Service() { return service_; }

    Qyr::Tem::Kelvo::ISourceService& GetSourceService() override;
    bool IsSourceServiceSupported() override;
    // The high tension in volts (default 300 kV).
    void SetHighVoltage(double volts) { highVoltage_ = volts; }
    double GetHighVoltage() override;
    // The high-tension state (default On).
    void SetHighVoltageState(Qyr::Tem::Kelvo::HighVoltageState state) { highVoltageState_ = state; }
    Qyr::Tem::Kelvo::HighVoltageState GetHighVoltageState() override;

private:
    TestCallLog& log_;
    std::atomic<bool> supported_{true};
    std::atomic<double> highVoltage_{300000.0};
    std::atomic<Qyr::Tem::Kelvo::HighVoltageState> highVoltageState_{Qyr::Tem::Kelvo::HighVoltageState::On};
    TestSourceService service_;
};

// The optics alignments: a wide content with its section names, whole-content access switchable,
// and the alignment files of SaveToFile/LoadFromFile (name + ".alg" in the alignment folder, a
// Windows path mapped by the platform's drive mapping; one byte per character, CRLF line ends).
class TestOpticsAlignments : public Qyr::Tem::Kelvo::Unscripted::OpticsAlignments {
public:
    explicit TestOpticsAlignments(TestCallLog& log) : log_(log) {}
    void SetGetSetContentSupported(bool supported) { supported_ = supported; }
    void SetStoredContent(std::wstring content, std::vector<std::wstring> sections = {});
    std::wstring StoredContent() const;
    std::vector<std::wstring> LastSections() const;
    void SetAlignmentFolder(const std::wstring& windowsFolder);

    bool IsGetSetContentSupported() override;
    std::wstring GetContent() override;
    std::vector<std::wstring> GetSections() override;
    void SetContent(const std::wstring& content, const std::vector<std::wstring>& sections) override;
    void SaveToFile(const std::wstring& fileName) override;
    void LoadFromFile(const std::wstring& fileName) override;

private:
    std::string FilePath(const std::wstring& fileName) const;

    TestCallLog& log_;
    std::atomic<bool> supported_{true};
    mutable std::mutex mutex_;
    std::wstring content_;
    std::vector<std::wstring> sections_;
    std::vector<std::wstring> lastSections_;
    std::wstring folder_ = L"C:\\Pyrrin\\Alg\\";
};

// The present magnification: nominal and calibrated values, calibrated or not.
class TestMagnification : public Qyr::Tem::Kelvo::IMagnification {
public:
    TestMagnification(double nominal, double calibrated, bool isCalibrated)
        : nominal_(nominal), calibrated_(calibrated), isCalibrated_(isCalibrated) {}
    double GetDisplayValue() override { return nominal_; }
    double GetNominalMagnification() override { return nominal_; }
    double GetCalibratedMagnification() override { return calibrated_; }
    bool IsCalibrated() override { return isCalibrated_; }
    Qyr::Tem::Kelvo::MagnificationSubMode GetMagnificationSubMode() override { return Qyr::Tem::Kelvo::MagnificationSubMode::SubMode0; }
    double GetImageRotation() override { return 0; }

private:
    double nominal_;
    double calibrated_;
    bool isCalibrated_;
};

// The present camera length in metres: nominal and calibrated values, calibrated or not.
class TestCameraLength : public Qyr::Tem::Kelvo::ICameraLength {
public:
    TestCameraLength(double nominal, double calibrated, bool isCalibrated)
        : nominal_(nominal), calibrated_(calibrated), isCalibrated_(isCalibrated) {}
    double GetDisplayValue() override { return nominal_; }
    double GetNominalCameraLength() override { return nominal_; }
    double GetCalibratedCameraLength() override { return calibrated_; }
    bool IsCalibrated() override { return isCalibrated_; }
    double GetDiffractionPatternRotation() override { return 0; }

private:
    double nominal_;
    double calibrated_;
    bool isCalibrated_;
};

class TestOptics : public Qyr::Tem::Kelvo::Unscripted::Optics {
public:
    explicit TestOptics(TestCallLog& log) : log_(log), alignments_(log) {}
    TestOpticsAlignments& Alignments() { return alignments_; }
    Qyr::Tem::Kelvo::IOpticsAlignments& GetAlignments() override;
    // Default: 100000 nominal and calibrated, calibrated; camera length 1 m, calibrated.
    void SetMagnification(double nominal, double calibrated, bool isCalibrated);
    void SetCameraLength(double nominal, double calibrated, bool isCalibrated);
    std::shared_ptr<Qyr::Tem::Kelvo::IMagnification> GetMagnification() override;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraLength> GetCameraLength() override;

private:
    TestCallLog& log_;
    TestOpticsAlignments alignments_;
    std::mutex mutex_;
    std::shared_ptr<TestMagnification> magnification_ = std::make_shared<TestMagnification>(100000, 100000, true);
    std::shared_ptr<TestCameraLength> cameraLength_ = std::make_shared<TestCameraLength>(1.0, 1.0, true);
};

// The column mode: the projector mode (default Imaging) and the operating mode (default ZIV) are
// scripted.
class TestColumnMode : public Qyr::Tem::Kelvo::IColumnMode {
public:
    TestColumnMode(TestCallLog& log, Qyr::Tem::Kelvo::ProjectorMode mode,
                   Qyr::Tem::Kelvo::ColumnOperatingMode operating = Qyr::Tem::Kelvo::ColumnOperatingMode{})
        : log_(log), mode_(mode), operating_(operating) {}
    Qyr::Tem::Kelvo::ColumnOperatingMode GetColumnOperatingMode() override;
    void SetColumnOperatingMode(Qyr::Tem::Kelvo::ColumnOperatingMode mode) override;
    Qyr::Tem::Kelvo::ProjectorMode GetProjectorMode() override;
    void SetProjectorMode(Qyr::Tem::Kelvo::ProjectorMode mode) override;
    Qyr::Tem::Kelvo::IlluminationMode GetIlluminationMode() override;
    void SetIlluminationMode(Qyr::Tem::Kelvo::IlluminationMode mode) override;
    Qyr::Tem::Kelvo::IlluminationProbeSubMode GetIlluminationProbeSubMode() override;
    void SetIlluminationProbeSubMode(Qyr::Tem::Kelvo::IlluminationProbeSubMode mode) override;
    Qyr::Tem::Kelvo::IlluminationFreeSubMode GetIlluminationFreeSubMode() override;
    void SetIlluminationFreeSubMode(Qyr::Tem::Kelvo::IlluminationFreeSubMode mode) override;
    Qyr::Tem::Kelvo::ProbeMode GetProbeMode() override;
    void SetProbeMode(Qyr::Tem::Kelvo::ProbeMode mode) override;
    Qyr::Tem::Kelvo::ObjectiveMode GetObjectiveMode() override;
    void SetObjectiveMode(Qyr::Tem::Kelvo::ObjectiveMode mode) override;
    Qyr::Tem::Kelvo::EftemMode GetEftemMode() override;
    void SetEftemMode(Qyr::Tem::Kelvo::EftemMode mode) override;
    Qyr::Tem::Kelvo::ZoomMode GetZoomMode() override;
    void SetZoomMode(Qyr::Tem::Kelvo::ZoomMode mode) override;
    Qyr::Tem::Kelvo::HolographyMode GetHolographyMode() override;
    void SetHolographyMode(Qyr::Tem::Kelvo::HolographyMode mode) override;
    Qyr::Tem::Kelvo::DarkFieldMode GetDarkFieldMode() override;
    void SetDarkFieldMode(Qyr::Tem::Kelvo::DarkFieldMode mode) override;

private:
    TestCallLog& log_;
    Qyr::Tem::Kelvo::ProjectorMode mode_;
    Qyr::Tem::Kelvo::ColumnOperatingMode operating_;
};

class TestColumn : public Qyr::Tem::Kelvo::Unscripted::Column {
public:
    explicit TestColumn(TestCallLog& log) : log_(log), source_(log), optics_(log) {}
    TestSource& Source() { return source_; }
    TestOptics& Optics() { return optics_; }
    Qyr::Tem::Kelvo::ISource& GetSource() override;
    Qyr::Tem::Kelvo::IOptics& GetOptics() override;
    // The blanker (default: blanked) and the projector mode of GetMode (default Imaging).
    bool BeamBlanked() const { return blanked_; }
    void SetBeamBlanked(bool blanked) { blanked_ = blanked; }
    void SetProjectorMode(Qyr::Tem::Kelvo::ProjectorMode mode) { projectorMode_ = mode; }
    void SetColumnOperatingMode(Qyr::Tem::Kelvo::ColumnOperatingMode mode) { operatingMode_ = mode; }
    void BlankBeam() override;
    void UnBlankBeam() override;
    bool IsBlanked() override;
    std::shared_ptr<Qyr::Tem::Kelvo::IColumnMode> GetMode() override;

private:
    TestCallLog& log_;
    TestSource source_;
    TestOptics optics_;
    std::atomic<bool> blanked_{true};
    std::atomic<Qyr::Tem::Kelvo::ProjectorMode> projectorMode_{Qyr::Tem::Kelvo::ProjectorMode::Imaging};
    std::atomic<Qyr::Tem::Kelvo::ColumnOperatingMode> operatingMode_{Qyr::Tem::Kelvo::ColumnOperatingMode{}};
};

// The simulation control: the sample name (wide; empty at first) and its changed flag.
class TestSimulation : public Qyr::Tem::Kelvo::ISimulation {
public:
    explicit TestSimulation(TestCallLog& log) : log_(log) {}
    std::wstring GetSampleName() override;
    void SetSampleName(const std::wstring& name) override;
    void MarkSampleChanged() override;
    // Reads and clears the changed flag.
    bool IsSampleChanged();

private:
    TestCallLog& log_;
    std::mutex mutex_;
    std::wstring name_;
    bool changed_ = false;
};

class TestInstrument : public Qyr::Tem::Kelvo::IInstrument {
public:
    TestInstrument();
    ~TestInstrument() override;
    TestConfiguration& Configuration() { return configuration_; }
    // The cameras, the screen and the CMOS protector (GantryTesting/TestCameras.h).
    TestDetectors& Detectors() { return *detectors_; }
    TestCmosProtector& CmosProtector() { return *protector_; }
    TestColumn& Column() { return column_; }
    TestEnergyFilter& EnergyFilter() { return energyFilter_; }
    TestVacuum& Vacuum() { return vacuum_; }
    TestSimulation& Simulation() { return simulation_; }
    TestCallLog& Calls() { return calls_; }
    // Whether the instrument has an energy filter (default false).
    void SetHasEnergyFilter(bool has) { hasEnergyFilter_ = has; }

    Qyr::Tem::Kelvo::IScan& GetScan() override;
    Qyr::Tem::Kelvo::IDetectors& GetDetectors() override;
    Qyr::Tem::Kelvo::IColumn& GetColumn() override;
    Qyr::Tem::Kelvo::IVacuum& GetVacuum() override;
    Qyr::Tem::Kelvo::IConfiguration& GetConfiguration() override;
    Qyr::Tem::Kelvo::ICalibrations& GetCalibrations() override;
    Qyr::Tem::Kelvo::IFegRegisters& GetFegRegisters() override;
    Qyr::Tem::Kelvo::IEnergyFilter& GetEnergyFilter() override;
    Qyr::Tem::Kelvo::ICmosProtector& GetCmosProtector() override;
    bool HasEnergyFilter() override;
    bool IsConnected() override;
    bool HasScan() override;
    Qyr::Tem::Kelvo::ISimulation& GetSimulation() override;
    Qyr::Tem::Kelvo::IAutoloader& GetAutoloader() override;
    bool HasAutoloader() override;
    bool AlwaysTrue() override;
    std::shared_ptr<Qyr::Tem::Kelvo::LatencyLib::ITimeManager> GetLatencyManager() override;

private:
    TestConfiguration configuration_;
    TestCallLog calls_;
    TestColumn column_;
    TestEnergyFilter energyFilter_;
    TestVacuum vacuum_;
    TestSimulation simulation_;
    std::atomic<bool> hasEnergyFilter_{false};
    std::unique_ptr<TestDetectors> detectors_;
    std::unique_ptr<TestCmosProtector> protector_;
};

// The client: installed or not, handing out the shared instrument while installed.
class TestInstrumentControl : public Qyr::Tem::Kelvo::IInstrumentControl {
public:
    explicit TestInstrumentControl(std::shared_ptr<TestInstrument> instrument);

    void SetInstalled(bool installed) { installed_ = installed; }
    void SetSimulation(bool simulation) { simulation_ = simulation; }

    bool IsInstalled() override { return installed_; }
    bool IsSimulation() override { return simulation_; }
    bool IsServerSupported() override { return installed_; }
    // The instrument while installed; otherwise KelvoException "No instrument server installed."
    Qyr::Tem::Kelvo::IInstrument* GetInstrument() override;

private:
    std::shared_ptr<TestInstrument> instrument_;
    std::atomic<bool> installed_{true};
    std::atomic<bool> simulation_{true};
};

// The factory: the same client on every call; counts the calls.
class TestFactory : public Qyr::Prismo::Infra::KelvoAccess::IFactory {
public:
    TestFactory();

    TestInstrument& Instrument() { return *instrument_; }
    TestInstrumentControl& Control() { return *control_; }
    int InstrumentControlRequests() const { return requests_; }
    int ImageSinkRequests() const { return sinkRequests_; }

    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> GetInstrumentControl() override;
    // A real ImageSink on the source, as the default factory makes (counted). On the output of a
    // test camera's context the sink is wrapped: each read first lets a streaming task send a
    // frame ("IImageSink::GetImage" in the call log), then waits until the real sink hands out the
    // last frame sent.
    std::shared_ptr<Qyr::Prismo::Infra::KelvoAccess::IImageSink> CreateImageSink(Flumen::IPipelineSource* source) override;

private:
    std::shared_ptr<TestInstrument> instrument_;
    std::shared_ptr<TestInstrumentControl> control_;
    std::atomic<int> requests_{0};
    std::atomic<int> sinkRequests_{0};
};

// Installs a fresh TestFactory for the life of the object and the default factory afterwards.
class ScopedTestFactory {
public:
    ScopedTestFactory();
    ~ScopedTestFactory();
    ScopedTestFactory(const ScopedTestFactory&) = delete;
    ScopedTestFactory& operator=(const ScopedTestFactory&) = delete;

    TestFactory& operator*() { return *factory_; }
    TestFactory* operator->() { return factory_.get(); }
    std::shared_ptr<TestFactory> Get() const { return factory_; }

private:
    std::shared_ptr<TestFactory> factory_;
};

} // namespace Qyr::Prismo::Testing
