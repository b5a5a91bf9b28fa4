// The instrument-access test double.
#include "GantryTesting/TestInstrument.h"
#include "Qyr/Prismo/Infra/KelvoAccess/ImageSink.h"

#include "Keelson/Exceptions.h"

#include <win32paths.h>

#include <fstream>
#include <iterator>

namespace Qyr::Prismo::Testing {

using Qyr::Tem::Kelvo::KelvoException;

namespace TestDouble {

[[noreturn]] void NotScripted(const char* device)
{
    throw KelvoException(std::string("The test instrument has no ") + device + " yet.");
}

} // namespace TestDouble

} // namespace Qyr::Prismo::Testing

namespace Qyr::Tem::Kelvo::Unscripted {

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
Qyr::Tem::Kelvo::IDetectors& TestInstrument::GetDetectors() { TestDouble::NotScripted("detectors"); }
Qyr::Tem::Kelvo::IColumn& TestInstrument::GetColumn() { calls_.Record("IInstrument::GetColumn"); return column_; }
Qyr::Tem::Kelvo::IVacuum& TestInstrument::GetVacuum() { TestDouble::NotScripted("vacuum"); }
Qyr::Tem::Kelvo::IConfiguration& TestInstrument::GetConfiguration() { return configuration_; }
Qyr::Tem::Kelvo::ICalibrations& TestInstrument::GetCalibrations() { TestDouble::NotScripted("calibrations"); }
Qyr::Tem::Kelvo::IFegRegisters& TestInstrument::GetFegRegisters() { TestDouble::NotScripted("FEG registers"); }
Qyr::Tem::Kelvo::IEnergyFilter& TestInstrument::GetEnergyFilter() { calls_.Record("IInstrument::GetEnergyFilter"); return energyFilter_; }
Qyr::Tem::Kelvo::ICmosProtector& TestInstrument::GetCmosProtector() { TestDouble::NotScripted("CMOS protector"); }
bool TestInstrument::HasEnergyFilter() { calls_.Record("IInstrument::HasEnergyFilter"); return hasEnergyFilter_; }
bool TestInstrument::IsConnected() { return true; }
bool TestInstrument::HasScan() { return false; }
Qyr::Tem::Kelvo::ISimulation& TestInstrument::GetSimulation() { TestDouble::NotScripted("simulation"); }
Qyr::Tem::Kelvo::IAutoloader& TestInstrument::GetAutoloader() { TestDouble::NotScripted("autoloader"); }
bool TestInstrument::HasAutoloader() { return false; }
bool TestInstrument::AlwaysTrue() { return true; }
std::shared_ptr<Qyr::Tem::Kelvo::LatencyLib::ITimeManager> TestInstrument::GetLatencyManager() { TestDouble::NotScripted("latency manager"); }

// ---- TestCallLog -------------------------------------------------------------------------------

void TestCallLog::Record(const std::string& call)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        hook = hook_;
    }
    if (hook)
        hook(call);
    std::string message;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = failures_.equal_range(call);
        for (auto it = first; it != last; ++it) {
            if (--it->second.remaining == 0) {
                message = it->second.message.empty() ? call + " failed (injected by the test)." : it->second.message;
                failures_.erase(it);
                break;
            }
        }
    }
    if (!message.empty())
        throw KelvoException(message);
}

std::vector<std::string> TestCallLog::Calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> TestCallLog::CallsOf(const std::string& prefix) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> calls;
    for (const auto& call : calls_) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            calls.push_back(call);
    }
    return calls;
}

void TestCallLog::Clear()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void TestCallLog::FailOn(const std::string& call, int occurrence, std::string message)
{
    std::lock_guard lock(mutex_);
    failures_.emplace(call, Failure{occurrence, std::move(message)});
}

void TestCallLog::SetHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

// ---- energy filter -----------------------------------------------------------------------------

void TestEnergyFilterAlignment::SetStoredContent(std::string content)
{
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

Qyr::Tem::Kelvo::EnergyFilterType TestEnergyFilterService::GetEnergyFilterType()
{
    log_.Record("IEnergyFilterService::GetEnergyFilterType");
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

// ---- source ------------------------------------------------------------------------------------

void TestSourceAlignment::SetStoredContent(std::string content, std::vector<std::string> sections)
{
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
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
    lastSections_ = sections;
}

Qyr::Tem::Kelvo::ISourceAlignment& TestSourceService::GetAlignment()
{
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
    lastSections_ = sections;
}

void TestOpticsAlignments::SaveToFile(const std::wstring& fileName)
{
    log_.Record("IOpticsAlignments::SaveToFile");
    std::string bytes;
    for (wchar_t c : StoredContent()) {
        if (c == L'\n')
            bytes.push_back('\r');
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    std::ofstream out(FilePath(fileName), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw KelvoException("IOpticsAlignments::SaveToFile: cannot write " + FilePath(fileName));
}

void TestOpticsAlignments::LoadFromFile(const std::wstring& fileName)
{
    log_.Record("IOpticsAlignments::LoadFromFile");
    std::ifstream in(FilePath(fileName), std::ios::binary);
    if (!in)
        throw KelvoException("IOpticsAlignments::LoadFromFile: cannot read " + FilePath(fileName));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
    }
    std::lock_guard lock(mutex_);
    content_ = text;
}

Qyr::Tem::Kelvo::IOpticsAlignments& TestOptics::GetAlignments()
{
    log_.Record("IOptics::GetAlignments");
    return alignments_;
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
