// The energy-filter task factory and Tunewright's two exports.
#include "energy-filter/Factory.h"

#include "energy-filter/AdjustZeroLossPeakQuarryTask.h"
#include "energy-filter/AdjustZeroLossPeakTask.h"
#include "energy-filter/AutoTuneTask.h"

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

namespace Qyr::Prismo::Tasks::Unmanaged {

// Decides whether an energy-filter task can run on the present instrument and builds it. Each
// create operation runs its own support query first and turns a refusal into a
// TaskNotSupportedException carrying the query's reason; otherwise the new task gets the same
// instrument control the query used. The three queries differ just in the two flags they hand to
// IsSupported. Callers obtain the factory through GetFactory, which shares one object for as long
// as somebody holds it.
TaskNotSupportedException::TaskNotSupportedException(std::string message) : TaskException(std::move(message)) {}

} // namespace Qyr::Prismo::Tasks::Unmanaged

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace FactoryDetail {
// A refusal's message: each wide character keeps its low eight bits.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    // The reasons written by IsSupported are plain ASCII and pass unchanged. A character above
    // U+00FF would be cut: U+0141 becomes 0x41, which reads as "A".
    for (const wchar_t c : text)
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    return narrow;
}
} // namespace FactoryDetail

Factory::~Factory() = default;

std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> Factory::GetInstrumentControl()
{
    // If fetching throws, the member stays null and the next call tries again.
    if (!instrumentControl) {
        auto access = Qyr::Prismo::Infra::KelvoAccess::GetFactory();
        instrumentControl = access->GetInstrumentControl();
    }
    return instrumentControl;
}

bool Factory::IsSupported(bool needsSlit, bool needsOwnFilter, std::wstring& reason)
{
    auto* instrument = GetInstrumentControl()->GetInstrument();
    // Presence has to be tested first, because both later checks go through GetEnergyFilter.
    if (!instrument->HasEnergyFilter()) {
        reason = L"No energy filter present.";
        return false;
    }
    if (needsSlit && !instrument->GetEnergyFilter().HasSlit()) {
        reason = L"The energy filter has no slit.";
        return false;
    }
    // With needsOwnFilter false the service is not asked at all, so the plain zero-loss-peak task
    // accepts any filter type that has a slit.
    if (needsOwnFilter &&
        instrument->GetEnergyFilter().GetEnergyFilterService().GetEnergyFilterType() != Qyr::Tem::Kelvo::EnergyFilterType::Qyr) {
        reason = L"The energy filter is of unsupported type.";
        return false;
    }
    reason = L"This task is supported.";
    return true;
}

bool Factory::IsAdjustZeroLossPeakTaskSupported(std::wstring& reason)
{
    return IsSupported(true, false, reason);
}

bool Factory::IsAutoTuneTaskSupported(std::wstring& reason)
{
    // No slit is demanded here: a filter of type Qyr without one still passes.
    return IsSupported(false, true, reason);
}

bool Factory::IsAdjustZeroLossPeakQuarryTaskSupported(std::wstring& reason)
{
    return IsSupported(true, true, reason);
}

std::unique_ptr<Unmanaged::IAdjustZeroLossPeakTask> Factory::CreateAdjustZeroLossPeakTask()
{
    std::wstring reason;
    if (!IsAdjustZeroLossPeakTaskSupported(reason))
        throw Qyr::Prismo::Tasks::Unmanaged::TaskNotSupportedException(FactoryDetail::Narrow(reason));
    return std::make_unique<AdjustZeroLossPeakTask>(GetInstrumentControl());
}

std::unique_ptr<Unmanaged::IAutoTuneTask> Factory::CreateAutoTuneTask()
{
    std::wstring reason;
    if (!IsAutoTuneTaskSupported(reason))
        throw Qyr::Prismo::Tasks::Unmanaged::TaskNotSupportedException(FactoryDetail::Narrow(reason));
    return std::make_unique<AutoTuneTask>(GetInstrumentControl());
}

std::unique_ptr<Unmanaged::IAdjustZeroLossPeakQuarryTask> Factory::CreateAdjustZeroLossPeakQuarryTask()
{
    std::wstring reason;
    if (!IsAdjustZeroLossPeakQuarryTaskSupported(reason))
        throw Qyr::Prismo::Tasks::Unmanaged::TaskNotSupportedException(FactoryDetail::Narrow(reason));
    return std::make_unique<AdjustZeroLossPeakQuarryTask>(GetInstrumentControl());
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter

namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged {

std::shared_ptr<IFactory> GetFactory()
{
    // The holder is a weak pointer and does not keep the factory alive. Once the last caller lets
    // go, lock gives null and the next call builds a new factory, which fetches the instrument
    // control afresh.
    if (auto living = FactoryHolder.lock())
        return living;
    auto factory = std::make_shared<Qyr::Prismo::Tasks::EnergyFilter::Factory>();
    FactoryHolder = factory;
    return factory;
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged

extern "C" void GetFactory(std::shared_ptr<Qyr::Prismo::Tasks::EnergyFilter::Unmanaged::IFactory>* factory)
{
    *factory = Qyr::Prismo::Tasks::EnergyFilter::Unmanaged::GetFactory();
}
