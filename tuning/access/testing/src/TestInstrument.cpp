// The instrument-access test double.
#include "GantryTesting/TestInstrument.h"
#include "GantryTesting/TestCameras.h"
#include "Qyr/Prismo/Infra/KelvoAccess/ImageSink.h"

#include "Keelson/Exceptions.h"

#include <win32paths.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

namespace Qyr::Prismo::Testing {

using Qyr::Tem::Kelvo::KelvoException;

namespace TestDouble {

// The [[noreturn]] lets the reference-returning getters below consist of this one call, with no
// return statement after it. The device word is put into the sentence, so "scan" gives "The test
// instrument has no scan yet."
[[noreturn]] void NotScripted(const char* device)
{
    throw KelvoException(std::string("The test instrument has no ") + device + " yet.");
}

} // namespace TestDouble

} // namespace Qyr::Prismo::Testing

namespace Qyr::Tem::Kelvo::Unscripted {

// The counterpart of NotScripted for a single interface method instead of a whole device. The
// caller passes the full name, so "IVacuum::Evacuate" gives "IVacuum::Evacuate: not scripted by
// the test." Methods that consist of this call do not reach the call log, so they leave no entry
// there and FailOn has no effect on them.
void Raise(const char* call)
{
    throw KelvoException(std::string(call) + ": not scripted by the test.");
}

} // namespace Qyr::Tem::Kelvo::Unscripted

namespace Qyr::Prismo::Testing {

// ---- TestConfiguration -------------------------------------------------------------------------

void TestConfiguration::SetProductFamily(std::int32_t family)
{
    std::lock_guard lock(mutex_);
    // Kept as a plain number and cast only in GetProductFamily, with no check that it is a named
    // family.
    family_ = family;
}

void TestConfiguration::SetProductId(const std::string& productId)
{
    std::lock_guard lock(mutex_);
    productId_ = productId;
}

void TestConfiguration::SetFailing(bool failing)
{
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

// Each getter of the configuration calls this first, so one SetFailing(true) makes all of them
// throw until SetFailing(false). It takes and releases the lock itself, which is why getters call
// it before they lock mutex_ and not while they hold it. The getter's name goes into the message,
// so a test can tell which read failed.
void TestConfiguration::CheckFailing(const char* getter) const
{
    std::lock_guard lock(mutex_);
    if (failing_)
        throw KelvoException(std::string(getter) + ": the test configuration was told to fail.");
}

void TestConfiguration::SetProductVersion(const std::string& version)
{
    std::lock_guard lock(mutex_);
    version_ = version;
}

void TestConfiguration::SetBuildNumber(const std::string& build)
{
    std::lock_guard lock(mutex_);
    build_ = build;
}

void TestConfiguration::SetProductName(const std::string& name)
{
    std::lock_guard lock(mutex_);
    name_ = name;
}

void TestConfiguration::SetMonochromatorAvailable(bool available)
{
    std::lock_guard lock(mutex_);
    monochromator_ = available;
}

std::string TestConfiguration::GetBuildNumber()
{
    CheckFailing("GetBuildNumber");
    std::lock_guard lock(mutex_);
    return build_;
}

// This and the other one-line getters of the configuration answer with a constant, but they still
// go through CheckFailing, so a failing configuration fails for them as well.
Qyr::Tem::Kelvo::LensType TestConfiguration::GetLensType() { CheckFailing("GetLensType"); return Qyr::Tem::Kelvo::SuperPairon; }
std::string TestConfiguration::GetProductName()
{
    CheckFailing("GetProductName");
    std::lock_guard lock(mutex_);
    return name_;
}


std::string TestConfiguration::GetProductId()
{
    CheckFailing("GetProductId");
    std::lock_guard lock(mutex_);
    return productId_;
}

Qyr::Tem::Kelvo::ProductFamily TestConfiguration::GetProductFamily()
{
    CheckFailing("GetProductFamily");
    std::lock_guard lock(mutex_);
    // The number goes through unchanged, so a test decides exactly which family value the caller
    // sees.
    return static_cast<Qyr::Tem::Kelvo::ProductFamily>(family_);
}

std::string TestConfiguration::GetProductVersion()
{
    CheckFailing("GetProductVersion");
    std::lock_guard lock(mutex_);
    return version_;
}

bool TestConfiguration::IsImageCorrectorAvailable() { CheckFailing("IsImageCorrectorAvailable"); return false; }
bool TestConfiguration::IsProbeCorrectorAvailable() { CheckFailing("IsProbeCorrectorAvailable"); return false; }
bool TestConfiguration::IsMonochromatorAvailable()
{
    CheckFailing("IsMonochromatorAvailable");
    std::lock_guard lock(mutex_);
    return monochromator_;
}

bool TestConfiguration::IsVistrelAvailable() { CheckFailing("IsVistrelAvailable"); return false; }
bool TestConfiguration::IsImagingFilterAvailable() { CheckFailing("IsImagingFilterAvailable"); return false; }
bool TestConfiguration::IsLorentzModeAvailable() { CheckFailing("IsLorentzModeAvailable"); return false; }
bool TestConfiguration::IsPhasePlateAvailable() { CheckFailing("IsPhasePlateAvailable"); return false; }
bool TestConfiguration::IsPneumaticBeamStopAvailable() { CheckFailing("IsPneumaticBeamStopAvailable"); return false; }
Qyr::Tem::Kelvo::CondenserLensSystem TestConfiguration::GetCondenserLensSystem() { CheckFailing("GetCondenserLensSystem"); return Qyr::Tem::Kelvo::TwoCondenserLenses; }
Qyr::Tem::Kelvo::FieldEmissionSourceType TestConfiguration::GetFieldEmissionSourceType() { CheckFailing("GetFieldEmissionSourceType"); return Qyr::Tem::Kelvo::SFEG; }
std::string TestConfiguration::GetInstrumentSerial() { CheckFailing("GetInstrumentSerial"); return "TEST-0001"; }

// ---- TestInstrument ----------------------------------------------------------------------------

Qyr::Tem::Kelvo::IScan& TestInstrument::GetScan() { TestDouble::NotScripted("scan"); }
// The parts get a reference to the instrument's one call log, so calls on different parts end up
// in a single list in the order they were made. TestDetectors gets the instrument itself, which at
// that moment is still being constructed, so its constructor must not rely on anything the
// instrument has not initialised yet.
TestInstrument::TestInstrument()
    : column_(calls_), energyFilter_(calls_), vacuum_(calls_), simulation_(calls_), detectors_(std::make_unique<TestDetectors>(*this)),
      protector_(std::make_unique<TestCmosProtector>(calls_))
{
}

// Defaulted here and not inline in the class, because destroying the unique_ptr members needs
// TestDetectors and TestCmosProtector to be complete types at this point.
TestInstrument::~TestInstrument() = default;

// The device getters hand out references to parts the instrument owns, so a caller may use them
// only while the instrument lives. Recording comes first, so a failure injected for this name is
// thrown before the part is reached.
Qyr::Tem::Kelvo::IDetectors& TestInstrument::GetDetectors() { calls_.Record("IInstrument::GetDetectors"); return *detectors_; }
Qyr::Tem::Kelvo::IColumn& TestInstrument::GetColumn() { calls_.Record("IInstrument::GetColumn"); return column_; }
Qyr::Tem::Kelvo::IVacuum& TestInstrument::GetVacuum() { calls_.Record("IInstrument::GetVacuum"); return vacuum_; }
// Access to the configuration is not recorded, and its getters are not either, so a test cannot
// count these reads or fail them through FailOn; SetFailing does that job.
Qyr::Tem::Kelvo::IConfiguration& TestInstrument::GetConfiguration() { return configuration_; }
Qyr::Tem::Kelvo::ICalibrations& TestInstrument::GetCalibrations() { TestDouble::NotScripted("calibrations"); }
Qyr::Tem::Kelvo::IFegRegisters& TestInstrument::GetFegRegisters() { TestDouble::NotScripted("FEG registers"); }
Qyr::Tem::Kelvo::IEnergyFilter& TestInstrument::GetEnergyFilter() { calls_.Record("IInstrument::GetEnergyFilter"); return energyFilter_; }
Qyr::Tem::Kelvo::ICmosProtector& TestInstrument::GetCmosProtector() { calls_.Record("IInstrument::GetCmosProtector"); return *protector_; }
bool TestInstrument::HasEnergyFilter() { calls_.Record("IInstrument::HasEnergyFilter"); return hasEnergyFilter_; }
bool TestInstrument::IsConnected() { return true; }
// Agrees with GetScan, which throws: a caller that asks first does not run into the exception.
// HasAutoloader and GetAutoloader form the same kind of pair.
bool TestInstrument::HasScan() { return false; }
Qyr::Tem::Kelvo::ISimulation& TestInstrument::GetSimulation()
{
    calls_.Record("IInstrument::GetSimulation");
    return simulation_;
}
Qyr::Tem::Kelvo::IAutoloader& TestInstrument::GetAutoloader() { TestDouble::NotScripted("autoloader"); }
bool TestInstrument::HasAutoloader() { return false; }
bool TestInstrument::AlwaysTrue() { return true; }
std::shared_ptr<Qyr::Tem::Kelvo::LatencyLib::ITimeManager> TestInstrument::GetLatencyManager() { TestDouble::NotScripted("latency manager"); }

// ---- TestCallLog -------------------------------------------------------------------------------

void TestCallLog::Record(const std::string& call)
{
    // Every recorded call goes through three steps: log it, run the hook, then see whether a
    // failure is due. The entry is added first, so a call that goes on to fail is still in the
    // list. The methods of the doubles call this before they touch their own state, so an injected
    // failure leaves that state unchanged.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        // The hook is copied under the lock and run after its release, so it may itself call
        // Calls, FailOn or SetHook without blocking on this mutex.
        hook = hook_;
    }
    // The hook runs before the failures are looked up. A hook that calls FailOn for this same call
    // with occurrence 1 therefore makes the current call fail. If the hook throws, the exception
    // goes to the caller and no failure is counted down.
    if (hook)
        hook(call);
    std::string message;
    {
        std::lock_guard lock(mutex_);
        // The lookup needs the exact recorded text, unlike CallsOf. A slit move is recorded with
        // its selector, so the failure has to be registered as "IQyrEnergyFilterSlit::StartMove
        // 0".
        auto [first, last] = failures_.equal_range(call);
        for (auto it = first; it != last; ++it) {
            // Each matching entry counts down once per call until one reaches zero. With
            // FailOn("X", 2, "") the first X takes remaining from 2 to 1 and passes; the second
            // takes it to 0 and throws "X failed (injected by the test)."
            if (--it->second.remaining == 0) {
                // The default text also keeps the message non-empty, and a non-empty message is
                // what decides the throw after the lock is released.
                message = it->second.message.empty() ? call + " failed (injected by the test)." : it->second.message;
                // The entry is used up, so a failure fires once and later calls of that name pass
                // again. The message has to be taken before the erase, and the break is needed
                // because the erase invalidates the iterator.
                failures_.erase(it);
                break;
            }
        }
    }
    // Thrown outside the lock, with the entry already erased, so the log can be used normally by
    // whoever catches it.
    if (!message.empty())
        throw KelvoException(message);
}

std::vector<std::string> TestCallLog::Calls() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can go through it while other threads keep recording.
    return calls_;
}

std::vector<std::string> TestCallLog::CallsOf(const std::string& prefix) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> calls;
    for (const auto& call : calls_) {
        // A plain prefix match: "IQyrEnergyFilterSlit::GetPosition" also finds
        // "IQyrEnergyFilterSlit::GetPositionZeroEnergy 1". An empty prefix returns the whole list,
        // and the order of the calls is kept.
        if (call.compare(0, prefix.size(), prefix) == 0)
            calls.push_back(call);
    }
    return calls;
}

void TestCallLog::Clear()
{
    std::lock_guard lock(mutex_);
    // Only the list is emptied. The hook stays installed, and pending failures keep the countdown
    // they have reached.
    calls_.clear();
}

void TestCallLog::FailOn(const std::string& call, int occurrence, std::string message)
{
    std::lock_guard lock(mutex_);
    // Occurrences are counted from the next recorded call on, not from the start of the log, so 1
    // means the very next one. Several failures may be registered for one name, and each has its
    // own countdown.
    failures_.emplace(call, Failure{occurrence, std::move(message)});
}

void TestCallLog::SetHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(mutex_);
    // An empty function removes the hook. A Record that has already copied the old hook may still
    // run it after this returns.
    hook_ = std::move(hook);
}

// ---- energy filter -----------------------------------------------------------------------------

void TestEnergyFilterAlignment::SetStoredContent(std::string content)
{
    // SetStoredContent and StoredContent are the test's own way to the content: they add nothing
    // to the log and cannot be made to fail by it. The interface methods record first and then go
    // through them.
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
}

std::string TestEnergyFilterAlignment::StoredContent() const
{
    std::lock_guard lock(mutex_);
    return content_;
}

std::string TestEnergyFilterAlignment::GetContent()
{
    log_.Record("IEnergyFilterAlignment::GetContent");
    return StoredContent();
}

void TestEnergyFilterAlignment::SetContent(const std::string& content, const std::vector<std::string>&)
{
    // The two overloads are logged under different names, so a test can tell which one was used.
    // CallsOf with "IEnergyFilterAlignment::SetContent" returns both. The section list is not
    // kept; the whole content is replaced either way.
    log_.Record("IEnergyFilterAlignment::SetContentSections");
    SetStoredContent(content);
}

void TestEnergyFilterAlignment::SetContent(const std::string& content)
{
    log_.Record("IEnergyFilterAlignment::SetContent");
    SetStoredContent(content);
}

std::vector<std::string> TestEnergyFilterAlignment::GetSections()
{
    log_.Record("IEnergyFilterAlignment::GetSections");
    return {};
}

Qyr::Tem::Kelvo::IEnergyFilterAlignment& TestQyrEnergyFilterService::GetAlignment()
{
    log_.Record("IQyrEnergyFilterService::GetAlignment");
    return alignment_;
}

bool TestQyrEnergyFilterService::IsSlitServiceSupported()
{
    log_.Record("IQyrEnergyFilterService::IsSlitServiceSupported");
    return true;
}

Qyr::Tem::Kelvo::IQyrEnergyFilterSlit& TestQyrEnergyFilterService::GetSlitService()
{
    log_.Record("IQyrEnergyFilterService::GetSlitService");
    return slit_;
}

Qyr::Tem::Kelvo::IEnergyFilterPrism& TestQyrEnergyFilterService::GetPrism()
{
    log_.Record("IQyrEnergyFilterService::GetPrism");
    return prism_;
}

// ---- the slit service, the prism -----------------------------------------------------------------

void TestQyrEnergyFilterSlit::StartMove(std::int32_t selector, double position)
{
    // The selector is part of the logged text, so a test can check the order in which the two
    // sides were moved.
    log_.Record("IQyrEnergyFilterSlit::StartMove " + std::to_string(selector));
    // The move is complete at once: GetPosition returns the new value even before WaitForMove,
    // which only logs. Selector 0 picks the first entry and any other value the second, and the
    // other per-side values of the slit use the same mapping, so no selector can index outside the
    // arrays.
    position_[selector == 0 ? 0 : 1] = position;
}

void TestQyrEnergyFilterSlit::WaitForMove() { log_.Record("IQyrEnergyFilterSlit::WaitForMove"); }

bool TestQyrEnergyFilterSlit::SupportsAbortMove()
{
    log_.Record("IQyrEnergyFilterSlit::SupportsAbortMove");
    // Matches AbortMove, which throws. SupportsClose and Close behave the same way.
    return false;
}

void TestQyrEnergyFilterSlit::AbortMove()
{
    // The attempt is logged before the throw, so a test can see that a caller tried it in spite of
    // the answer from SupportsAbortMove.
    log_.Record("IQyrEnergyFilterSlit::AbortMove");
    throw KelvoException("Not Supported");
}

bool TestQyrEnergyFilterSlit::SupportsClose()
{
    log_.Record("IQyrEnergyFilterSlit::SupportsClose");
    return false;
}

void TestQyrEnergyFilterSlit::Close()
{
    log_.Record("IQyrEnergyFilterSlit::Close");
    throw KelvoException("Not Supported");
}

Qyr::Imaging::range<double> TestQyrEnergyFilterSlit::GetRange(std::int32_t)
{
    log_.Record("IQyrEnergyFilterSlit::GetRange");
    // One fixed range for both sides. StartMove does not check against it, so a position of 2000
    // would be stored and read back as it is.
    return {-1000.0, 1000.0};
}

double TestQyrEnergyFilterSlit::GetPosition(std::int32_t selector)
{
    log_.Record("IQyrEnergyFilterSlit::GetPosition");
    return position_[selector == 0 ? 0 : 1];
}

double TestQyrEnergyFilterSlit::GetPositionZeroEnergy(std::int32_t selector)
{
    // Logged with the selector, while GetPosition and the conversion-factor calls are logged
    // without it, so a FailOn for this call has to name the side, as in
    // "IQyrEnergyFilterSlit::GetPositionZeroEnergy 1".
    log_.Record("IQyrEnergyFilterSlit::GetPositionZeroEnergy " + std::to_string(selector));
    return zero_[selector == 0 ? 0 : 1];
}

void TestQyrEnergyFilterSlit::SetPositionZeroEnergy(std::int32_t selector, double position)
{
    log_.Record("IQyrEnergyFilterSlit::SetPositionZeroEnergy");
    zero_[selector == 0 ? 0 : 1] = position;
}

double TestQyrEnergyFilterSlit::GetEnergyConversionFactor(std::int32_t selector)
{
    log_.Record("IQyrEnergyFilterSlit::GetEnergyConversionFactor");
    return factor_[selector == 0 ? 0 : 1];
}

void TestQyrEnergyFilterSlit::SetEnergyConversionFactor(std::int32_t selector, double factor)
{
    log_.Record("IQyrEnergyFilterSlit::SetEnergyConversionFactor");
    factor_[selector == 0 ? 0 : 1] = factor;
}

double TestPrismCalibration::GetEvToAmpere()
{
    log_.Record("IEnergyFilterPrismCalibration::GetEvToAmpere");
    return evToAmpere_;
}

void TestPrismCalibration::SetEvToAmpere(double value)
{
    log_.Record("IEnergyFilterPrismCalibration::SetEvToAmpere");
    evToAmpere_ = value;
}

Qyr::Tem::Kelvo::IEnergyFilterPrismCalibration& TestPrism::GetCalibration()
{
    log_.Record("IEnergyFilterPrism::GetCalibration");
    return calibration_;
}

double TestPrism::GetTotalCurrent()
{
    log_.Record("IEnergyFilterPrism::GetTotalCurrent");
    return 0.0;
}

// ---- the apertures, the simulation control ------------------------------------------------------

std::wstring TestEnergyFilterAperture::GetName()
{
    log_.Record("IEnergyFilterAperture::GetName");
    return name_;
}

double TestEnergyFilterAperture::GetDiameter()
{
    log_.Record("IEnergyFilterAperture::GetDiameter");
    return diameter_;
}

GUID TestEnergyFilterAperture::GetType()
{
    log_.Record("IEnergyFilterAperture::GetType");
    return GUID{};
}

// Replaces the whole list. Neither this nor the reads below are logged; only the aperture's own
// getters and the filter's access to the collection are.
void TestEnergyFilterApertureCollection::Set(std::vector<std::shared_ptr<TestEnergyFilterAperture>> apertures)
{
    std::lock_guard lock(mutex_);
    apertures_ = std::move(apertures);
}

std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> TestEnergyFilterApertureCollection::operator[](std::size_t index) const
{
    std::lock_guard lock(mutex_);
    // With two apertures, 0 and 1 are valid and 2 throws. The exception is std::out_of_range and
    // not the KelvoException that the drift-tube collection throws, so a handler for one does not
    // catch the other.
    if (index >= apertures_.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return apertures_[index];
}

std::size_t TestEnergyFilterApertureCollection::Count() const
{
    std::lock_guard lock(mutex_);
    return apertures_.size();
}

void TestEnergyFilter::SetApertures(std::vector<std::shared_ptr<TestEnergyFilterAperture>> apertures)
{
    // Only the list changes; the selected aperture stays as it was until SetSelectedAperture or
    // SetAperture replaces it.
    apertures_.Set(std::move(apertures));
}

std::shared_ptr<TestEnergyFilterAperture> TestEnergyFilter::MakeAperture(std::wstring name, double diameter)
{
    // The aperture is given the filter's log, so its reads appear among the filter's own calls. It
    // is not added to the list; the test passes it to SetApertures for that.
    return std::make_shared<TestEnergyFilterAperture>(log_, std::move(name), diameter);
}

std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> TestEnergyFilter::SelectedAperture() const
{
    // The selection shares driftMutex_ with the drift-tube state, so code that holds that mutex
    // must not call this.
    std::lock_guard lock(driftMutex_);
    return selectedAperture_;
}

void TestEnergyFilter::SetSelectedAperture(std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> aperture)
{
    std::lock_guard lock(driftMutex_);
    selectedAperture_ = std::move(aperture);
}

Qyr::Tem::Kelvo::IEnergyFilterApertureCollection& TestEnergyFilter::GetSupportedApertures()
{
    log_.Record("IEnergyFilter::GetSupportedApertures");
    return apertures_;
}

std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> TestEnergyFilter::GetSelectedAperture()
{
    log_.Record("IEnergyFilter::GetSelectedAperture");
    return SelectedAperture();
}

void TestEnergyFilter::SetAperture(std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterAperture> aperture)
{
    log_.Record("IEnergyFilter::SetAperture");
    // Stores what it is given without looking it up in the supported apertures, unlike
    // SetActiveDriftTubeSetting, which accepts only the filter's own settings.
    SetSelectedAperture(std::move(aperture));
}

bool TestSimulation::IsSampleChanged()
{
    // The log comes before the lock here and in the other methods of the doubles that do both.
    // Record may run the test's hook, and a hook that calls back into this object would block if
    // the mutex were already held.
    log_.Record("ISimulation::IsSampleChanged");
    std::lock_guard lock(mutex_);
    // Reading the flag clears it in one step under the lock, so a change is reported once: after
    // SetSampleName the first call returns true and the next false. Two changes with no read
    // between them are reported as one.
    return std::exchange(changed_, false);
}

std::wstring TestSimulation::GetSampleName()
{
    log_.Record("ISimulation::GetSampleName");
    std::lock_guard lock(mutex_);
    return name_;
}

void TestSimulation::SetSampleName(const std::wstring& name)
{
    log_.Record("ISimulation::SetSampleName");
    std::lock_guard lock(mutex_);
    // Set even when the new name equals the old one, so each call counts as a change of sample.
    changed_ = true;
    name_ = name;
}

void TestSimulation::MarkSampleChanged()
{
    log_.Record("ISimulation::MarkSampleChanged");
    std::lock_guard lock(mutex_);
    changed_ = true;
}

Qyr::Tem::Kelvo::EnergyFilterType TestEnergyFilterService::GetEnergyFilterType()
{
    log_.Record("IEnergyFilterService::GetEnergyFilterType");
    // Read once into a local, so the value that is checked is also the one that is cast, even if
    // the test changes the type in between. 0 and 1 pass; a value such as 2 lets a test play a
    // filter whose type cannot be determined.
    const int type = type_;
    if (type != 0 && type != 1)
        throw KelvoException("Unable to determine energy filter type.");
    return static_cast<Qyr::Tem::Kelvo::EnergyFilterType>(type);
}

Qyr::Tem::Kelvo::IQyrEnergyFilterService& TestEnergyFilterService::GetQyrEnergyFilterService()
{
    log_.Record("IEnergyFilterService::GetQyrEnergyFilterService");
    return qyr_;
}

bool TestEnergyFilter::IsAvailable()
{
    log_.Record("IEnergyFilter::IsAvailable");
    return available_;
}

Qyr::Tem::Kelvo::IEnergyFilterService& TestEnergyFilter::GetEnergyFilterService()
{
    log_.Record("IEnergyFilter::GetEnergyFilterService");
    return service_;
}

Qyr::Tem::Kelvo::EnergyFilterMode TestEnergyFilter::GetEnergyFilterMode()
{
    log_.Record("IEnergyFilter::GetEnergyFilterMode");
    return mode_;
}

bool TestEnergyFilter::HasSlit()
{
    log_.Record("IEnergyFilter::HasSlit");
    return hasSlit_;
}

Qyr::Tem::Kelvo::IEnergyFilterSlit& TestEnergyFilter::GetSlit()
{
    log_.Record("IEnergyFilter::GetSlit");
    // Follows the same flag as HasSlit, so the two agree. The access is logged before the check
    // and shows up even when it throws.
    if (!hasSlit_)
        throw KelvoException("This energy filter has no slit");
    return slit_;
}

double TestEnergyFilter::GetPrismEnergyShift()
{
    log_.Record("IEnergyFilter::GetPrismEnergyShift");
    return prismShift_;
}

void TestEnergyFilter::SetPrismEnergyShift(double value)
{
    log_.Record("IEnergyFilter::SetPrismEnergyShift");
    prismShift_ = value;
}

double TestEnergyFilter::GetHighTensionEnergyShift()
{
    log_.Record("IEnergyFilter::GetHighTensionEnergyShift");
    return highTensionShift_;
}

void TestEnergyFilter::SetHighTensionEnergyShift(double value)
{
    log_.Record("IEnergyFilter::SetHighTensionEnergyShift");
    highTensionShift_ = value;
}

Qyr::Tem::Kelvo::IEnergyFilterZeroLossPeakCalibration& TestEnergyFilter::GetEnergyFilterZeroLossPeakCalibration()
{
    log_.Record("IEnergyFilter::GetEnergyFilterZeroLossPeakCalibration");
    return calibration_;
}

void TestEnergyFilter::SetDriftTubeSettings(std::vector<std::shared_ptr<TestDriftTubeSetting>> settings)
{
    std::lock_guard lock(driftMutex_);
    driftTubes_ = std::move(settings);
    // The active setting must be one of the listed ones, so a new list starts with none active,
    // and GetActiveDriftTubeSetting returns null until one is set.
    activeDriftTube_.reset();
}

std::shared_ptr<TestDriftTubeSetting> TestEnergyFilter::MakeDriftTubeSetting(std::wstring name, double value, double minimum, double maximum)
{
    // Only creates the setting. It has to be in the list given to SetDriftTubeSettings before the
    // interface will accept it as active.
    return std::make_shared<TestDriftTubeSetting>(log_, std::move(name), value, minimum, maximum);
}

std::shared_ptr<TestDriftTubeSetting> TestEnergyFilter::ActiveDriftTube() const
{
    std::lock_guard lock(driftMutex_);
    return activeDriftTube_;
}

void TestEnergyFilter::SetActiveDriftTube(std::shared_ptr<TestDriftTubeSetting> setting)
{
    std::lock_guard lock(driftMutex_);
    // The test's way in does not check the list, so it can also clear the active setting with
    // null.
    activeDriftTube_ = std::move(setting);
}

std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSettingCollection> TestEnergyFilter::GetSupportedDriftTubeSettings()
{
    log_.Record("IEnergyFilter::GetSupportedDriftTubeSettings");
    std::lock_guard lock(driftMutex_);
    // Each call makes a new collection object, so callers must not compare collections by address.
    // The settings in it are the shared ones, so a SetValue on one of them is seen by everyone who
    // holds it.
    return std::make_shared<TestDriftTubeSettingCollection>(log_, driftTubes_);
}

std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSetting> TestEnergyFilter::GetActiveDriftTubeSetting()
{
    log_.Record("IEnergyFilter::GetActiveDriftTubeSetting");
    std::lock_guard lock(driftMutex_);
    return activeDriftTube_;
}

void TestEnergyFilter::SetActiveDriftTubeSetting(std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSetting> setting)
{
    log_.Record("IEnergyFilter::SetActiveDriftTubeSetting");
    std::lock_guard lock(driftMutex_);
    for (const auto& own : driftTubes_)
        if (own.get() == setting.get()) {
            // Stores the list's own pointer, because the argument has only the interface type and
            // activeDriftTube_ holds the concrete one.
            activeDriftTube_ = own;
            return;
        }
    throw KelvoException("The drift-tube setting is not one of this filter's.");
}

// ---- energy-filter parts ---------------------------------------------------------------------

bool TestEnergyFilterSlit::IsInserted()
{
    log_.Record("IEnergyFilterSlit::IsInserted");
    return inserted_;
}

void TestEnergyFilterSlit::Insert()
{
    log_.Record("IEnergyFilterSlit::Insert");
    inserted_ = true;
}

void TestEnergyFilterSlit::Retract()
{
    log_.Record("IEnergyFilterSlit::Retract");
    inserted_ = false;
}

// The members of the slit that consist of Raise throw on every call. A test that needs one has to
// give it a real answer here first.
Qyr::Imaging::range<double> TestEnergyFilterSlit::WidthRange() { Qyr::Tem::Kelvo::Unscripted::Raise("IEnergyFilterSlit::WidthRange"); }

double TestEnergyFilterSlit::GetWidth()
{
    log_.Record("IEnergyFilterSlit::GetWidth");
    return width_;
}

void TestEnergyFilterSlit::SetWidth(double value)
{
    log_.Record("IEnergyFilterSlit::SetWidth");
    width_ = value;
}

Qyr::Imaging::range<double> TestEnergyFilterSlit::CenterRange() { Qyr::Tem::Kelvo::Unscripted::Raise("IEnergyFilterSlit::CenterRange"); }
double TestEnergyFilterSlit::GetCenter() { Qyr::Tem::Kelvo::Unscripted::Raise("IEnergyFilterSlit::GetCenter"); }
void TestEnergyFilterSlit::SetCenter(double) { Qyr::Tem::Kelvo::Unscripted::Raise("IEnergyFilterSlit::SetCenter"); }

double TestZeroLossPeakCalibration::GetValue()
{
    log_.Record("IEnergyFilterZeroLossPeakCalibration::GetValue");
    return value_;
}

void TestZeroLossPeakCalibration::SetValue(double value)
{
    log_.Record("IEnergyFilterZeroLossPeakCalibration::SetValue");
    value_ = value;
}

Qyr::Imaging::range<double> TestZeroLossPeakCalibration::GetRange()
{
    Qyr::Tem::Kelvo::Unscripted::Raise("IEnergyFilterZeroLossPeakCalibration::GetRange");
}

std::wstring TestDriftTubeSetting::GetName()
{
    log_.Record("IEnergyFilterDriftTubeSetting::GetName");
    return name_;
}

double TestDriftTubeSetting::GetValue()
{
    log_.Record("IEnergyFilterDriftTubeSetting::GetValue");
    return value_;
}

Qyr::Imaging::range<double> TestDriftTubeSetting::GetRange()
{
    log_.Record("IEnergyFilterDriftTubeSetting::GetRange");
    return {minimum_, maximum_};
}

void TestDriftTubeSetting::SetValue(double value)
{
    log_.Record("IEnergyFilterDriftTubeSetting::SetValue");
    // Stored without a check against the range: with a range of 0 to 10, a value of 20 is kept and
    // GetValue returns 20.
    value_ = value;
}

std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSetting> TestDriftTubeSettingCollection::operator[](std::size_t index) const
{
    log_.Record("IEnergyFilterDriftTubeSettingCollection::Item");
    // Valid indexes run from 0 to Count() - 1, so an empty collection throws for every index. The
    // read is logged as "Item" before the check.
    if (index >= settings_.size())
        throw KelvoException("Drift-tube setting index out of range.");
    return settings_[index];
}

std::size_t TestDriftTubeSettingCollection::Count() const
{
    log_.Record("IEnergyFilterDriftTubeSettingCollection::Count");
    return settings_.size();
}

// ---- TestVacuum ------------------------------------------------------------------------------

Qyr::Tem::Kelvo::VacuumState TestVacuum::GetState() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::GetState"); }
Qyr::Tem::Kelvo::ColumnValvesState TestVacuum::GetColumnValveState()
{
    log_.Record("IVacuum::GetColumnValveState");
    return valves_;
}
Qyr::Tem::Kelvo::IGaugeCollection& TestVacuum::GetGauges() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::GetGauges"); }
void TestVacuum::OpenColumnValves() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::OpenColumnValves"); }
void TestVacuum::CloseColumnValves() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::CloseColumnValves"); }
bool TestVacuum::IsBufferCycleSupported() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::IsBufferCycleSupported"); }
Qyr::Tem::Kelvo::IBufferCycle& TestVacuum::GetBufferCycle() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::GetBufferCycle"); }
void TestVacuum::Evacuate() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::Evacuate"); }
bool TestVacuum::IsCryoCycleSupported() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::IsCryoCycleSupported"); }
std::shared_ptr<Qyr::Tem::Kelvo::ICryoCycle> TestVacuum::GetCryoCycle() { Qyr::Tem::Kelvo::Unscripted::Raise("IVacuum::GetCryoCycle"); }

// ---- source ------------------------------------------------------------------------------------

void TestSourceAlignment::SetStoredContent(std::string content, std::vector<std::string> sections)
{
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
    // These are the sections GetSections will report. They are kept apart from those a caller
    // passes to SetContent, which go to lastSections_.
    sections_ = std::move(sections);
}

std::string TestSourceAlignment::StoredContent() const
{
    std::lock_guard lock(mutex_);
    return content_;
}

std::vector<std::string> TestSourceAlignment::LastSections() const
{
    std::lock_guard lock(mutex_);
    return lastSections_;
}

std::string TestSourceAlignment::GetContent()
{
    log_.Record("ISourceAlignment::GetContent");
    return StoredContent();
}

std::vector<std::string> TestSourceAlignment::GetSections()
{
    log_.Record("ISourceAlignment::GetSections");
    std::lock_guard lock(mutex_);
    return sections_;
}

void TestSourceAlignment::SetContent(const std::string& content, const std::vector<std::string>& sections)
{
    log_.Record("ISourceAlignment::SetContent");
    std::lock_guard lock(mutex_);
    content_ = content;
    // Remembers the caller's sections for LastSections and leaves sections_ alone, so GetSections
    // keeps giving the test's list. The content is replaced as a whole, whichever sections were
    // named.
    lastSections_ = sections;
}

Qyr::Tem::Kelvo::ISourceAlignment& TestSourceService::GetAlignment()
{
    // Does not look at supported_, so the alignment can be reached even while IsAlignmentSupported
    // answers false.
    log_.Record("ISourceService::GetAlignment");
    return alignment_;
}

bool TestSourceService::IsAlignmentSupported()
{
    log_.Record("ISourceService::IsAlignmentSupported");
    return supported_;
}

Qyr::Tem::Kelvo::ISourceService& TestSource::GetSourceService()
{
    log_.Record("ISource::GetSourceService");
    return service_;
}

bool TestSource::IsSourceServiceSupported()
{
    log_.Record("ISource::IsSourceServiceSupported");
    return supported_;
}

Qyr::Tem::Kelvo::HighVoltageState TestSource::GetHighVoltageState()
{
    log_.Record("ISource::GetHighVoltageState");
    return highVoltageState_;
}

double TestSource::GetHighVoltage()
{
    log_.Record("ISource::GetHighVoltage");
    return highVoltage_;
}

// ---- optics ------------------------------------------------------------------------------------

void TestOpticsAlignments::SetStoredContent(std::wstring content, std::vector<std::wstring> sections)
{
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
    sections_ = std::move(sections);
}

std::wstring TestOpticsAlignments::StoredContent() const
{
    std::lock_guard lock(mutex_);
    return content_;
}

std::vector<std::wstring> TestOpticsAlignments::LastSections() const
{
    std::lock_guard lock(mutex_);
    return lastSections_;
}

void TestOpticsAlignments::SetAlignmentFolder(const std::wstring& windowsFolder)
{
    std::lock_guard lock(mutex_);
    folder_ = windowsFolder;
}

std::string TestOpticsAlignments::FilePath(const std::wstring& fileName) const
{
    std::lock_guard lock(mutex_);
    // The parts are joined with no separator, so the folder has to end in one: "C:\Align\" and "a"
    // make "C:\Align\a.alg", while "C:\Align" would make "C:\Aligna.alg". The method takes mutex_
    // itself, so callers must not hold it.
    return Win32Paths::NativePath(std::wstring_view(folder_ + fileName + L".alg"));
}

bool TestOpticsAlignments::IsGetSetContentSupported()
{
    log_.Record("IOpticsAlignments::IsGetSetContentSupported");
    return supported_;
}

std::wstring TestOpticsAlignments::GetContent()
{
    log_.Record("IOpticsAlignments::GetContent");
    return StoredContent();
}

std::vector<std::wstring> TestOpticsAlignments::GetSections()
{
    log_.Record("IOpticsAlignments::GetSections");
    std::lock_guard lock(mutex_);
    return sections_;
}

void TestOpticsAlignments::SetContent(const std::wstring& content, const std::vector<std::wstring>& sections)
{
    log_.Record("IOpticsAlignments::SetContent");
    std::lock_guard lock(mutex_);
    content_ = content;
    // As with the source alignment, the caller's sections are only remembered for LastSections;
    // GetSections still returns the list given to SetStoredContent.
    lastSections_ = sections;
}

void TestOpticsAlignments::SaveToFile(const std::wstring& fileName)
{
    log_.Record("IOpticsAlignments::SaveToFile");
    std::string bytes;
    // Works on a copy from StoredContent, so the lock is not held during the conversion and the
    // file write.
    for (wchar_t c : StoredContent()) {
        // A line feed is written as carriage return and line feed, so "a", line feed, "b" becomes
        // the bytes 61 0D 0A 62. A carriage return already in the text is written as it is.
        if (c == L'\n')
            bytes.push_back('\r');
        // One byte for each character, keeping the low eight bits: 0xE9 survives a round trip,
        // while 0x20AC is written as 0xAC.
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    // Binary mode matters because the line ends are already converted; text mode on Windows would
    // add another carriage return before each line feed.
    std::ofstream out(FilePath(fileName), std::ios::binary | std::ios::trunc);
    out << bytes;
    // The flush brings out write errors that would otherwise surface only in the destructor, which
    // does not report them. A file that could not be opened ends up here too, since the stream is
    // then already in a failed state.
    if (!out.flush())
        throw KelvoException("IOpticsAlignments::SaveToFile: cannot write " + FilePath(fileName));
}

void TestOpticsAlignments::LoadFromFile(const std::wstring& fileName)
{
    log_.Record("IOpticsAlignments::LoadFromFile");
    std::ifstream in(FilePath(fileName), std::ios::binary);
    if (!in)
        throw KelvoException("IOpticsAlignments::LoadFromFile: cannot read " + FilePath(fileName));
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Drops a carriage return only when a line feed follows directly; a lone one, also at the
        // very end, is kept. This undoes SaveToFile exactly: a text of CR LF is saved as 0D 0D 0A,
        // the first 0D is kept, the second is dropped, and CR LF comes back.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        // The step through unsigned char stops bytes from 0x80 up from being sign-extended where
        // char is signed; 0xE9 has to become the character 0xE9 and not a negative or huge value.
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
    }
    // Locked only now, because FilePath above takes the same mutex. The content changes only after
    // the file has been read, so a file that cannot be opened leaves the old text in place. The
    // section lists are not touched.
    std::lock_guard lock(mutex_);
    content_ = text;
}

Qyr::Tem::Kelvo::IOpticsAlignments& TestOptics::GetAlignments()
{
    log_.Record("IOptics::GetAlignments");
    return alignments_;
}

void TestOptics::SetMagnification(double nominal, double calibrated, bool isCalibrated)
{
    std::lock_guard lock(mutex_);
    // Makes a new object instead of changing the old one, so a caller that already holds a
    // magnification keeps the values it was given. SetCameraLength works the same way.
    magnification_ = std::make_shared<TestMagnification>(nominal, calibrated, isCalibrated);
}

void TestOptics::SetCameraLength(double nominal, double calibrated, bool isCalibrated)
{
    std::lock_guard lock(mutex_);
    cameraLength_ = std::make_shared<TestCameraLength>(nominal, calibrated, isCalibrated);
}

std::shared_ptr<Qyr::Tem::Kelvo::IMagnification> TestOptics::GetMagnification()
{
    log_.Record("IOptics::GetMagnification");
    std::lock_guard lock(mutex_);
    return magnification_;
}

std::shared_ptr<Qyr::Tem::Kelvo::ICameraLength> TestOptics::GetCameraLength()
{
    log_.Record("IOptics::GetCameraLength");
    std::lock_guard lock(mutex_);
    return cameraLength_;
}

// ---- column mode ---------------------------------------------------------------------------------

Qyr::Tem::Kelvo::ProjectorMode TestColumnMode::GetProjectorMode()
{
    log_.Record("IColumnMode::GetProjectorMode");
    return mode_;
}
// Only the projector mode and the operating mode can be read; the setters and the other modes
// throw through Raise, so code under test cannot change the column mode through this object.
void TestColumnMode::SetProjectorMode(Qyr::Tem::Kelvo::ProjectorMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetProjectorMode"); }
Qyr::Tem::Kelvo::ColumnOperatingMode TestColumnMode::GetColumnOperatingMode()
{
    log_.Record("IColumnMode::GetColumnOperatingMode");
    return operating_;
}
void TestColumnMode::SetColumnOperatingMode(Qyr::Tem::Kelvo::ColumnOperatingMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetColumnOperatingMode"); }
Qyr::Tem::Kelvo::IlluminationMode TestColumnMode::GetIlluminationMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetIlluminationMode"); }
void TestColumnMode::SetIlluminationMode(Qyr::Tem::Kelvo::IlluminationMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetIlluminationMode"); }
Qyr::Tem::Kelvo::IlluminationProbeSubMode TestColumnMode::GetIlluminationProbeSubMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetIlluminationProbeSubMode"); }
void TestColumnMode::SetIlluminationProbeSubMode(Qyr::Tem::Kelvo::IlluminationProbeSubMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetIlluminationProbeSubMode"); }
Qyr::Tem::Kelvo::IlluminationFreeSubMode TestColumnMode::GetIlluminationFreeSubMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetIlluminationFreeSubMode"); }
void TestColumnMode::SetIlluminationFreeSubMode(Qyr::Tem::Kelvo::IlluminationFreeSubMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetIlluminationFreeSubMode"); }
Qyr::Tem::Kelvo::ProbeMode TestColumnMode::GetProbeMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetProbeMode"); }
void TestColumnMode::SetProbeMode(Qyr::Tem::Kelvo::ProbeMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetProbeMode"); }
Qyr::Tem::Kelvo::ObjectiveMode TestColumnMode::GetObjectiveMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetObjectiveMode"); }
void TestColumnMode::SetObjectiveMode(Qyr::Tem::Kelvo::ObjectiveMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetObjectiveMode"); }
Qyr::Tem::Kelvo::EftemMode TestColumnMode::GetEftemMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetEftemMode"); }
void TestColumnMode::SetEftemMode(Qyr::Tem::Kelvo::EftemMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetEftemMode"); }
Qyr::Tem::Kelvo::ZoomMode TestColumnMode::GetZoomMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetZoomMode"); }
void TestColumnMode::SetZoomMode(Qyr::Tem::Kelvo::ZoomMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetZoomMode"); }
Qyr::Tem::Kelvo::HolographyMode TestColumnMode::GetHolographyMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetHolographyMode"); }
void TestColumnMode::SetHolographyMode(Qyr::Tem::Kelvo::HolographyMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetHolographyMode"); }
Qyr::Tem::Kelvo::DarkFieldMode TestColumnMode::GetDarkFieldMode() { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::GetDarkFieldMode"); }
void TestColumnMode::SetDarkFieldMode(Qyr::Tem::Kelvo::DarkFieldMode) { Qyr::Tem::Kelvo::Unscripted::Raise("IColumnMode::SetDarkFieldMode"); }

void TestColumn::BlankBeam()
{
    log_.Record("IColumn::BlankBeam");
    // Blanking takes effect at once, so IsBlanked answers true right after this call.
    blanked_ = true;
}

void TestColumn::UnBlankBeam()
{
    log_.Record("IColumn::UnBlankBeam");
    blanked_ = false;
}

bool TestColumn::IsBlanked()
{
    log_.Record("IColumn::IsBlanked");
    return blanked_;
}

std::shared_ptr<Qyr::Tem::Kelvo::IColumnMode> TestColumn::GetMode()
{
    log_.Record("IColumn::GetMode");
    // A new mode object for each call, built from the column's two modes; callers share ownership
    // of it and do not depend on the column to keep it alive.
    return std::make_shared<TestColumnMode>(log_, projectorMode_, operatingMode_);
}

Qyr::Tem::Kelvo::ISource& TestColumn::GetSource()
{
    log_.Record("IColumn::GetSource");
    return source_;
}

Qyr::Tem::Kelvo::IOptics& TestColumn::GetOptics()
{
    log_.Record("IColumn::GetOptics");
    return optics_;
}

// ---- TestInstrumentControl, TestFactory --------------------------------------------------------

TestInstrumentControl::TestInstrumentControl(std::shared_ptr<TestInstrument> instrument) : instrument_(std::move(instrument)) {}

Qyr::Tem::Kelvo::IInstrument* TestInstrumentControl::GetInstrument()
{
    // With installed_ false, a test plays a computer without an instrument server. The control
    // itself can still be obtained from the factory; only this step fails.
    if (!installed_)
        throw KelvoException("No instrument server installed.");
    // A plain pointer without ownership. It stays valid while something holds the instrument, such
    // as this control or the factory.
    return instrument_.get();
}

// The control is built from instrument_, so instrument_ has to be declared before control_ in the
// class, since members are initialised in the order of declaration. Both then share one
// instrument.
TestFactory::TestFactory()
    : instrument_(std::make_shared<TestInstrument>()), control_(std::make_shared<TestInstrumentControl>(instrument_))
{
}

std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> TestFactory::GetInstrumentControl()
{
    // Counts the requests; each one gets the same control, so state set on the instrument carries
    // over between requests.
    ++requests_;
    return control_;
}

namespace TestDouble {

// The sink on a test camera's output: a read lets a streaming task send its frame, then waits
// (real time, at most 20 s) until the real sink hands out the last frame sent, told by the counts
// of its first pixel (its serial number unless the camera computes its pixels).
class FeedingImageSink : public Qyr::Prismo::Infra::KelvoAccess::IImageSink {
public:
    FeedingImageSink(std::shared_ptr<Qyr::Prismo::Infra::KelvoAccess::IImageSink> sink, std::shared_ptr<TestFrameFeed> feed,
                     TestCallLog& log)
        : sink_(std::move(sink)), feed_(std::move(feed)), log_(log)
    {
    }
    Qyr::Prismo::Unmanaged::MicroscopeImage GetImage() override
    {
        return Read([this] { return sink_->GetImage(); });
    }
    // The frame was sent before the read, so the real sink's holder form (which wants an image
    // stamped after the call) is not asked: the read polls the current image until it is the frame.
    Qyr::Prismo::Unmanaged::MicroscopeImage GetImage(int) override
    {
        // The argument is ignored, and both forms do the same read and log the same name, so the
        // log does not show which one was called.
        return Read([this] { return sink_->GetImage(); });
    }

private:
    template <class Reader>
    Qyr::Prismo::Unmanaged::MicroscopeImage Read(Reader read)
    {
        // Comes first, so an injected failure is thrown before the feed is told of the read and no
        // frame is sent for it.
        log_.Record("IImageSink::GetImage");
        // Has to come before the two values below are taken: it may send a new frame, and the read
        // must wait for that one and not for the frame before it.
        feed_->OnRead();
        const int serial = feed_->LastSerial();
        const std::uint16_t expected = feed_->LastFirstPixel();
        // A steady clock, so a change of the system time neither shortens nor stretches the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            try {
                auto image = read();
                // Stays 0 for an image without pixels, which has no first pixel to read. Such an
                // image therefore matches only when the expected count is 0.
                std::uint16_t value = 0;
                if (image.Width() > 0 && image.Height() > 0)
                    std::memcpy(&value, image.PixelAddress(0, 0), 2);
                // With 7 expected, an image that starts with 6 is an older frame and is read
                // again; one that starts with 7 is returned. A serial of 0 turns the waiting off,
                // and the first image is returned. After the deadline the latest image is returned
                // even though it does not match, so a late frame shows up as wrong pixels and not
                // as an exception.
                if (serial == 0 || value == expected || std::chrono::steady_clock::now() > deadline)
                    return image;
            } catch (const std::invalid_argument&) {
                // While a frame is awaited, std::invalid_argument from the real sink counts as "no
                // image yet" and is retried until the deadline, then passed on. Other exceptions
                // leave at once.
                if (serial == 0 || std::chrono::steady_clock::now() > deadline)
                    throw;
            }
            // Gives the pipeline time to deliver the frame instead of keeping a processor busy
            // with reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::shared_ptr<Qyr::Prismo::Infra::KelvoAccess::IImageSink> sink_;
    std::shared_ptr<TestFrameFeed> feed_;
    // A reference to the instrument's log with no share in its ownership, so the instrument has to
    // outlive the sink.
    TestCallLog& log_;
};

} // namespace TestDouble

std::shared_ptr<Qyr::Prismo::Infra::KelvoAccess::IImageSink> TestFactory::CreateImageSink(Flumen::IPipelineSource* source)
{
    ++sinkRequests_;
    auto sink = std::make_shared<Qyr::Prismo::Infra::KelvoAccess::ImageSink>(source);
    // Only a source the test detectors have a feed for gets the wrapper. Any other source gets the
    // plain ImageSink, whose reads neither wait for a frame nor appear in this log.
    if (auto feed = instrument_->Detectors().FeedFor(source))
        return std::make_shared<TestDouble::FeedingImageSink>(sink, feed, instrument_->Calls());
    return sink;
}

ScopedTestFactory::ScopedTestFactory() : factory_(std::make_shared<TestFactory>())
{
    // Installs the factory for the whole process and not just for this thread or object, so tests
    // that use it must not overlap.
    Qyr::Prismo::Infra::KelvoAccess::SetFactory(factory_);
}

ScopedTestFactory::~ScopedTestFactory()
{
    // Sets null and does not bring back a factory that was set before. Scopes should therefore not
    // be nested: when the inner one ends, the outer one's factory is no longer installed.
    Qyr::Prismo::Infra::KelvoAccess::SetFactory(nullptr);
}

} // namespace Qyr::Prismo::Testing
