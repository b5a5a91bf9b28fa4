// The instrument-access test double.
#include "GantryTesting/TestInstrument.h"
#include "Qyr/Prismo/Infra/KelvoAccess/ImageSink.h"

#include "Keelson/Exceptions.h"

namespace Qyr::Prismo::Testing {

using Qyr::Tem::Kelvo::KelvoException;

namespace TestDouble {

[[noreturn]] void NotScripted(const char* device)
{
    throw KelvoException(std::string("The test instrument has no ") + device + " yet.");
}

} // namespace TestDouble

// ---- TestConfiguration -------------------------------------------------------------------------

void TestConfiguration::SetProductFamily(std::int32_t family)
{
    std::lock_guard lock(mutex_);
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

void TestConfiguration::CheckFailing(const char* getter) const
{
    std::lock_guard lock(mutex_);
    if (failing_)
        throw KelvoException(std::string(getter) + ": the test configuration was told to fail.");
}

std::string TestConfiguration::GetBuildNumber() { CheckFailing("GetBuildNumber"); return "1.0.0"; }
Qyr::Tem::Kelvo::LensType TestConfiguration::GetLensType() { CheckFailing("GetLensType"); return Qyr::Tem::Kelvo::SuperPairon; }
std::string TestConfiguration::GetProductName() { CheckFailing("GetProductName"); return "Test microscope"; }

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
    return static_cast<Qyr::Tem::Kelvo::ProductFamily>(family_);
}

std::string TestConfiguration::GetProductVersion() { CheckFailing("GetProductVersion"); return "1.0"; }
bool TestConfiguration::IsImageCorrectorAvailable() { CheckFailing("IsImageCorrectorAvailable"); return false; }
bool TestConfiguration::IsProbeCorrectorAvailable() { CheckFailing("IsProbeCorrectorAvailable"); return false; }
bool TestConfiguration::IsMonochromatorAvailable() { CheckFailing("IsMonochromatorAvailable"); return false; }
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
Qyr::Tem::Kelvo::IDetectors& TestInstrument::GetDetectors() { TestDouble::NotScripted("detectors"); }
Qyr::Tem::Kelvo::IColumn& TestInstrument::GetColumn() { TestDouble::NotScripted("column"); }
Qyr::Tem::Kelvo::IVacuum& TestInstrument::GetVacuum() { TestDouble::NotScripted("vacuum"); }
Qyr::Tem::Kelvo::IConfiguration& TestInstrument::GetConfiguration() { return configuration_; }
Qyr::Tem::Kelvo::ICalibrations& TestInstrument::GetCalibrations() { TestDouble::NotScripted("calibrations"); }
Qyr::Tem::Kelvo::IFegRegisters& TestInstrument::GetFegRegisters() { TestDouble::NotScripted("FEG registers"); }
Qyr::Tem::Kelvo::IEnergyFilter& TestInstrument::GetEnergyFilter() { TestDouble::NotScripted("energy filter"); }
Qyr::Tem::Kelvo::ICmosProtector& TestInstrument::GetCmosProtector() { TestDouble::NotScripted("CMOS protector"); }
bool TestInstrument::HasEnergyFilter() { return false; }
bool TestInstrument::IsConnected() { return true; }
bool TestInstrument::HasScan() { return false; }
Qyr::Tem::Kelvo::ISimulation& TestInstrument::GetSimulation() { TestDouble::NotScripted("simulation"); }
Qyr::Tem::Kelvo::IAutoloader& TestInstrument::GetAutoloader() { TestDouble::NotScripted("autoloader"); }
bool TestInstrument::HasAutoloader() { return false; }
bool TestInstrument::AlwaysTrue() { return true; }
std::shared_ptr<Qyr::Tem::Kelvo::LatencyLib::ITimeManager> TestInstrument::GetLatencyManager() { TestDouble::NotScripted("latency manager"); }

// ---- TestInstrumentControl, TestFactory --------------------------------------------------------

TestInstrumentControl::TestInstrumentControl(std::shared_ptr<TestInstrument> instrument) : instrument_(std::move(instrument)) {}

Qyr::Tem::Kelvo::IInstrument* TestInstrumentControl::GetInstrument()
{
    if (!installed_)
        throw KelvoException("No instrument server installed.");
    return instrument_.get();
}

TestFactory::TestFactory()
    : instrument_(std::make_shared<TestInstrument>()), control_(std::make_shared<TestInstrumentControl>(instrument_))
{
}

std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> TestFactory::GetInstrumentControl()
{
    ++requests_;
    return control_;
}

std::shared_ptr<Qyr::Prismo::Infra::KelvoAccess::IImageSink> TestFactory::CreateImageSink(Flumen::IPipelineSource* source)
{
    ++sinkRequests_;
    return std::make_shared<Qyr::Prismo::Infra::KelvoAccess::ImageSink>(source);
}

ScopedTestFactory::ScopedTestFactory() : factory_(std::make_shared<TestFactory>())
{
    Qyr::Prismo::Infra::KelvoAccess::SetFactory(factory_);
}

ScopedTestFactory::~ScopedTestFactory()
{
    Qyr::Prismo::Infra::KelvoAccess::SetFactory(nullptr);
}

} // namespace Qyr::Prismo::Testing
