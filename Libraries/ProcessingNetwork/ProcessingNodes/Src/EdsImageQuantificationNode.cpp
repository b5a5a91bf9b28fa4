// The EDS image quantification node (see EdsImageQuantificationNode.h).
#include "EdsImageQuantificationNode.h"

#include "CheckedCoCreateInstance.h"
#include "CheckedComCall.h"
#include "ExperimentLogger.h"
#include "FilterSettingTags.h"
#include "OperationSettings.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "BrixLibCom/BrixLibCom.h"
#include "ComErrors/HResultException.h"
#include "Diagnostics/Exception.h"
#include "Diagnostics/ScopedLogger.h"
#include "MetadataCom/MetadataConversion.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "conduvia/EdxQuantification.h"
#include "strainex/Strainex.h"

#include <oleauto.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

// Turns a stream of EDS spectra into element maps and integrated spectra by running a
// quantification filter behind a decoupling queue, with side readers for metadata and for the
// total spectrum. Many setters store a value and raise one of two pending flags, one for fast
// mapping and one for full quantification; ApplySettings then sends the work of the current mode
// and rebuilds the outputs if the filter's pins changed. Outputs are numbered like the filter's
// pins: element maps first, then the area spectra, the full area last. Detector values arrive
// through metadata events and are shared under a lock. Flush drains the queue before the filter,
// and the filter before the image stores.
IEdsImageQuantificationNode::~IEdsImageQuantificationNode() = default;

// Default for a node that has no queue, so a caller of the interface has to be ready for a null
// pointer.
ATL::CComPtr<Conduvia::IDecouplingQueueFilter> IEdsImageQuantificationNode::GetDecouplingQueue()
{
    return nullptr;
}

namespace EdsImageQuantificationNodeDetail {

// Decoupling capacity between acquisition and quantification: 50 MiB.
constexpr LONGLONG kDecouplingCapacity = 52428800;
// Fast-mapping windows are the line energies +- 5 peak widths.
constexpr double kWindowWidthFactor = 5.0;
// Spectrum length assumed both for the end of the energy axis and when the detector is read from
// metadata, so the two uses stay in step.
constexpr int kChannelCount = 4096;

// A 2 x n VT_I4 array of the windows, first and last channel of each side by side.
SAFEARRAY* WindowArray(const std::vector<ChannelWindow>& windows)
{
    // The bound below is a 32-bit ULONG; a larger count would be cut by the cast and the copy loop
    // would then run past the array.
    if (windows.size() > 4294967295ull)
        throw std::range_error("Value too large");
    // The leftmost dimension of a SAFEARRAY varies fastest in memory, so putting the 2 first keeps
    // the two channels of one window next to each other. An empty list gives a valid 2 x 0 array.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {static_cast<ULONG>(windows.size()), 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_I4, 2, bounds);
    if (!array)
        throw std::bad_alloc();
    if (::SafeArrayGetDim(array) != 2) {
        ::SafeArrayDestroy(array);
        throw std::invalid_argument("SafeArray dimension mismatch");
    }
    void* raw = nullptr;
    ::SafeArrayAccessData(array, &raw);
    auto* data = static_cast<LONG*>(raw);
    // Windows {10, 20} and {30, 40} are laid out as 10, 20, 30, 40: window i takes the elements 2i
    // and 2i + 1.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        data[2 * i] = windows[i].first;
        data[2 * i + 1] = windows[i].last;
    }
    ::SafeArrayUnaccessData(array);
    // Ownership passes to the caller, which has to call SafeArrayDestroy on it.
    return array;
}

} // namespace EdsImageQuantificationNodeDetail

// The sinks are built on a reference to the node and call its handlers, so they must go before the
// filters and settings those handlers use. The destructor resets them explicitly for that reason.
struct EdsImageQuantificationNode::Events {
    explicit Events(EdsImageQuantificationNode& owner) : metadata(owner), progress(owner), monitor(owner) {}
    Threading::DecoupledConnectionPointEventSink<EdsImageQuantificationNode, Pipeline::ConduviaLibrary,
                                                 Conduvia::IDataAccessFilterEvents>
        metadata;
    Threading::DecoupledConnectionPointEventSink<EdsImageQuantificationNode, Pipeline::ConduviaLibrary,
                                                 Conduvia::IEdxQuantificationFilterProgressEvents>
        progress;
    Threading::DecoupledConnectionPointEventSink<EdsImageQuantificationNode, Pipeline::ConduviaLibrary,
                                                 Conduvia::IDataAccessFilterEvents>
        monitor;
};

// An image-store filter behind one element map.
struct EdsImageQuantificationNode::StoreFilter {
    // Position of the element output that feeds this store.
    std::size_t index = 0;
    ATL::CComPtr<Strainex::IImageStoreFilter> filter;
    // Kept so that DetachOutputs can disconnect the store from its element map before the filter
    // is dropped.
    std::shared_ptr<Pipeline::ImagingPipelineSink> input;
};

// Builds the whole chain in a fixed order: filters, event sinks, pipeline connections, quantifier,
// first settings, outputs and finally the handlers. A null root is replaced by one created here; a
// null worker makes progress reports synchronous.
EdsImageQuantificationNode::EdsImageQuantificationNode(BrixLib::IBrix* root, Threading::BackgroundWorker* worker)
    : Node(true, true)
    , m_worker(worker)
    , m_progress(std::make_shared<fastsignals::signal<void(double)>>())
    , m_metadataChanged(std::make_shared<fastsignals::signal<void(const MetadataLib::Metadata&)>>())
    , m_areasUpdated(std::make_shared<fastsignals::signal<void()>>())
    , m_countsPerPixel(std::make_shared<fastsignals::signal<void(double)>>())
    , m_root(root)
{
    using namespace EdsImageQuantificationNodeDetail;
    m_filter = CheckedCoCreateInstance<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
    m_decoupling = CheckedCoCreateInstance<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
    m_monitorAccess = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    m_metadataAccess = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    m_events = std::make_unique<Events>(*this);
    m_events->metadata.Advise(m_metadataAccess);
    m_events->progress.Advise(m_filter);
    m_events->monitor.Advise(m_monitorAccess);
    CheckMtaApartment();

    CheckComCall(m_decoupling->put_Switch(1), "IDecouplingQueueFilter::put_Switch");
    // Spectra enter through sink 1, the queue's input; sink 2 leads to the metadata reader, which
    // has its own input and bypasses the queue. Metadata can therefore be seen before the spectra
    // it belongs to have left the queue, which Flush takes into account.
    ATL::CComPtr<Flumen::IPipelineInput> decouplingInput;
    CheckComCall(m_decoupling->get_Input(&decouplingInput), "IDecouplingQueueFilter::get_Input");
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(decouplingInput));
    ATL::CComPtr<Flumen::IPipelineInput> metadataInput;
    CheckComCall(m_metadataAccess->get_Input(&metadataInput), "IDataAccessFilter::get_Input");
    SetSink(2, std::make_shared<Pipeline::ImagingPipelineSink>(metadataInput));
    CheckComCall(m_decoupling->put_Capacity(kDecouplingCapacity), "IDecouplingQueueFilter::put_Capacity");
    ATL::CComPtr<Flumen::IPipelineSource> decoupled;
    CheckComCall(m_decoupling->get_Output(&decoupled), "IDecouplingQueueFilter::get_Output");
    // The filter is fed by the queue's output and not by the sink directly, so flushing the filter
    // alone would miss spectra still queued.
    ATL::CComPtr<Flumen::IPipelineInput> filterInput;
    CheckComCall(m_filter->get_Input(&filterInput), "IEdxQuantificationFilter::get_Input");
    CheckComCall(filterInput->Connect(decoupled), "IPipelineInput::Connect");

    if (!m_root)
        m_root = CheckedCoCreateInstance<BrixLib::IBrix>(BrixLib::CLSID_Brix);
    CheckComCall(m_root->CreateQuantifier(&m_quantifier), "IBrix::CreateQuantifier");

    CheckComCall(m_filter->put_MinimumPixelCounts(-1), "IEdxQuantificationFilter::put_MinimumPixelCounts");
    CheckComCall(m_filter->put_ProgressInterval(-1), "IEdxQuantificationFilter::put_ProgressInterval");
    CheckComCall(m_filter->SetAbsorption(m_settings.sampleThickness, m_settings.sampleDensity, -1),
                  "IEdxQuantificationFilter::SetAbsorption");

    ApplyFastMappingSettings();
    // The list starts with the full area alone. SetSummationAreas appends the same area at the
    // end, which keeps the full-area spectrum on the last output.
    m_settings.summationAreas = {ComputeFullSummationArea(m_frameSize, m_scanArea)};
    SendSummationAreas();
    // From here on the last output counts as the full-area spectrum, for GetIntegrationOutputs and
    // ConnectTotalSpectrumMonitor alike.
    m_areasSet = true;
    ApplyQuantifierSettings(m_quantifier, m_settings.quantifierSettings);
    CheckComCall(m_filter->putref_Quantifier(m_quantifier), "IEdxQuantificationFilter::putref_Quantifier");
    // Has to follow the summation areas and the quantifier, because the outputs are built from the
    // pins the filter reports at this moment.
    BuildOutputs();

    // Handlers are attached last, so none of them runs on a node whose quantifier, areas or
    // outputs are not set up yet.
    m_events->metadata.RegisterHandler(8, &EdsImageQuantificationNode::OnMetadataEvent);
    m_events->progress.RegisterHandler(0, &EdsImageQuantificationNode::OnProgressEvent);
    m_events->monitor.RegisterHandler(9, &EdsImageQuantificationNode::OnMonitorEvent);
}

// Takes the node down from the outside in: outputs and stores first, then the event sinks, then
// pending progress work, and the COM objects at the end.
EdsImageQuantificationNode::~EdsImageQuantificationNode()
{
    CheckMtaApartment();
    DetachOutputs();
    m_events.reset();   // unadvises the monitoring, progress and metadata sinks
    // A scheduled notification holds a plain pointer to the units inside this node. It is
    // cancelled after the sinks are gone, since a progress event could otherwise schedule another
    // one.
    m_progressWork.Cancel();
    m_stores.clear();
    m_monitorAccess.Release();
    m_metadataAccess.Release();
    m_decoupling.Release();
    m_filter.Release();
    m_quantifier.Release();
    m_root.Release();
}

std::shared_ptr<Pipeline::ISink> EdsImageQuantificationNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

// Looks for the output in three places: the image filter chain, the outputs set by BuildOutputs,
// and finally the filter's own pin. The first hit wins, so an element map comes out with its image
// filter applied.
std::shared_ptr<Pipeline::ISource> EdsImageQuantificationNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    if (auto chain = m_imageFilters.GetOutput(id))
        return chain;
    if (auto source = GetOutput(id))
        return source;
    // Reached for an id that no built output has; the pin is wrapped in a new source object on
    // each such call.
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    CheckComCall(m_filter->get_Outputs(&outputs), "IEdxQuantificationFilter::get_Outputs");
    ATL::CComPtr<IDispatch> pin;
    CheckComCall(outputs->get_Item(static_cast<LONG>(id), &pin), "IPipelinePins::get_Item");
    ATL::CComQIPtr<Flumen::IPipelineSource> source(pin);
    if (!source)
        ThrowIfFailed(E_NOINTERFACE, "IPipelinePins::get_Item");
    return std::make_shared<Pipeline::ImagingPipelineSource>(source);
}

// The record is ignored: this node is configured through its individual setters, and the call does
// no more than check the apartment.
void EdsImageQuantificationNode::SetSettings(const ISettings&)
{
    CheckMtaApartment();
}

void EdsImageQuantificationNode::SetEnergyCalibration(double offset, double dispersion)
{
    // The comparison is exact, so repeating the same calibration costs nothing. A NaN differs from
    // itself and raises the flag on each call; ApplyFastMappingSettings then places no windows for
    // it.
    if (offset == m_offset && dispersion == m_dispersion)
        return;
    m_offset = offset;
    m_dispersion = dispersion;
    m_fastMappingPending = true;
}

void EdsImageQuantificationNode::SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families)
{
    m_settings.quantifierSettings.enabledFamilies = families;
    // The quantifier gets the families at once. The flag makes the next ApplySettings in a full
    // quantification mode send the complete settings and hand the quantifier to the filter again.
    const auto collection = CreateFamilies(families);
    CheckComCall(m_quantifier->put_Families(collection), "IEdxQuantifier::put_Families");
    m_fullQuantificationPending = true;
}

void EdsImageQuantificationNode::SetEnergyLines(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    m_settings.quantifierSettings.energyLines = lines;
    m_fastMappingPending = true;
}

void EdsImageQuantificationNode::SetPeakIds(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    m_settings.quantifierSettings.peakLines = lines;
    const auto collection = CreateLines(m_root, lines);
    CheckComCall(m_quantifier->put_Lines(collection), "IEdxQuantifier::put_Lines");
    m_fullQuantificationPending = true;
}

void EdsImageQuantificationNode::SetIonizationCrossSectionMethod(std::int32_t method)
{
    m_settings.quantifierSettings.ionizationCrossSectionMethod =
        static_cast<Imaging::Brix::EDX_IonizationCrossSectionMethods>(method);
}

void EdsImageQuantificationNode::SetAbsorptionCorrection(const AbsorptionCorrectionSettings& settings)
{
    // Type 2 alone turns the correction on. Thickness and density are stored for the other types
    // too, but ApplyFullQuantificationSettings sends them just when the correction is on.
    m_settings.quantifierSettings.absorptionCorrection = settings.type == 2;
    m_settings.sampleThickness = settings.sampleThickness;
    m_settings.sampleDensity = settings.sampleDensity;
}

void EdsImageQuantificationNode::SetBackground(std::int32_t method, bool useWindows,
                                               const std::vector<Imaging::Brix::EnergyWindow>& windows,
                                               std::int32_t parameter)
{
    auto& quantifier = m_settings.quantifierSettings;
    // The caller's codes 1 and 2 are swapped for the quantifier: method 1 becomes 2, method 2
    // becomes 1, and any other value becomes 0.
    quantifier.backgroundMethod = BackgroundMethod{method == 1 ? 2 : method == 2 ? 1 : 0};
    if (useWindows)
        quantifier.backgroundWindows = windows;
    else
        quantifier.backgroundWindows.clear();
    quantifier.backgroundParameter = parameter;
}

// The fit goes to the filter at once, but it also shapes the fast-mapping windows, which are
// computed from m_fit. An actual change therefore leaves work for both modes.
void EdsImageQuantificationNode::SetFit(const Imaging::Fit& fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    CheckComCall(m_filter->SetFit(fit.gain, fit.delta, fit.noiseFactor), "IEdxQuantificationFilter::SetFit");
    m_fastMappingPending = true;
    m_fullQuantificationPending = true;
}

// Computes channel windows from the stored lines, calibration, fit and detector, and sends them to
// the filter as one array per enabled family. It leaves the pending flag to the caller, because
// Wait also uses it outside the normal apply path.
void EdsImageQuantificationNode::ApplyFastMappingSettings()
{
    using namespace EdsImageQuantificationNodeDetail;
    Imaging::Spectrum::spectrum_info info;
    info.dispersion = m_dispersion;
    info.offset = m_offset;
    // With offset 0 and dispersion 10 the axis ends at 10 * 4096 = 40960.
    info.stop_energy = m_offset + m_dispersion * kChannelCount;
    // One snapshot serves the windows, the low-energy cut and the values remembered below, so a
    // metadata event during this call cannot mix two detectors.
    const Detector detector = CurrentDetector();
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    edx.electronic_noise = detector.noise;
    edx.fano_factor = detector.fanoFactor;
    info.acquisition.edx = edx;

    // Without a calibration there are no channels to place windows on.
    std::map<int, std::vector<ChannelWindow>> windows;
    if (std::isfinite(m_dispersion) && m_dispersion > 0 && std::isfinite(m_offset))
        windows = ComputeFastMappingWindows(m_settings.quantifierSettings.energyLines, kWindowWidthFactor, info, m_fit,
                                            detector.lowEnergyCut);

    auto set = CheckedCoCreateInstance<Conduvia::IFastMappingWindowSet>(Conduvia::CLSID_FastMappingWindowSet);
    // The set follows the order of the enabled families, and a family without windows still adds
    // an empty array. With families 26 and 29 and windows for 26 alone, the set holds two entries,
    // the second one 2 x 0; skipping it would shift the entries of later families.
    for (const auto& family : m_settings.quantifierSettings.enabledFamilies) {
        const auto found = windows.find(family.atomicNumber);
        SAFEARRAY* array = WindowArray(found == windows.end() ? std::vector<ChannelWindow>{} : found->second);
        // The result is kept until the array is destroyed, so a failing Add does not leak the
        // array when the check throws.
        const HRESULT hr = set->Add(array);
        ::SafeArrayDestroy(array);
        CheckComCall(hr, "IFastMappingWindowSet::Add");
    }
    CheckComCall(m_filter->SetFastMappingWindows(set), "IEdxQuantificationFilter::SetFastMappingWindows");
    m_windowsPlaced = true;
    // Remembers which detector the windows were made for; TakeDetectorOfHeldCube compares against
    // it to decide whether they must be placed anew.
    m_windowsDetector = {detector.noise, detector.fanoFactor};

    ScopedLogger trace(DataModel::ExperimentLogger(),
                       "Qyr::Oskel::DataProcessing::EdsImageQuantificationNode::ApplyFastMappingSettings");
    trace << " FastMapping fano=" << detector.fanoFactor << " dnoise=" << detector.noise << std::endl;
}

void EdsImageQuantificationNode::ApplyFullQuantificationSettings()
{
    ScheduleProgress(0.0);
    const QuantifierSettings settings = m_settings.quantifierSettings;
    ApplyQuantifierSettings(m_quantifier, settings);
    if (settings.absorptionCorrection)
        CheckComCall(m_filter->SetAbsorption(m_settings.sampleThickness, m_settings.sampleDensity, 2),
                      "IEdxQuantificationFilter::SetAbsorption");
    // Setting the quantifier again is also what restores it after CancelQuantification replaced it
    // with null.
    CheckComCall(m_filter->putref_Quantifier(m_quantifier), "IEdxQuantificationFilter::putref_Quantifier");
}

// Converts the units to the filter's mode and writes it just when it differs from the current one,
// so calling this repeatedly with the same units leaves the filter alone.
void EdsImageQuantificationNode::SetFilterMode(EdxQuantUnits units)
{
    const auto mode = static_cast<LONG>(Qyr::enum_cast<EdxQuantMode>(units));
    LONG current = 0;
    CheckComCall(m_filter->get_Mode(&current), "IEdxQuantificationFilter::get_Mode");
    if (current != mode)
        CheckComCall(m_filter->put_Mode(mode), "IEdxQuantificationFilter::put_Mode");
}

void EdsImageQuantificationNode::ApplySettings()
{
    // The paging file is too small.
    constexpr HRESULT kPagingFileTooSmall = static_cast<HRESULT>(0x800705AF);
    try {
        ApplySettingsUnchecked();
    } catch (const Qyr::HResultException& e) {
        // This one code is turned into a warning the user can act on; every other failure is
        // rethrown unchanged, with its original type and HRESULT.
        if (e.hresult != kPagingFileTooSmall)
            throw;
        Exception::Warning warning("Please save your files and restart Lumivo");
        warning << ::boost::throw_function(BOOST_CURRENT_FUNCTION) << ::boost::throw_file(__FILE__)
                << ::boost::throw_line(605);
        throw warning;
    }
}

void EdsImageQuantificationNode::ApplySettingsUnchecked()
{
    // Just the flag of the current mode is served. After SetFit has raised both, a call in
    // FastMapping clears the fast-mapping flag and leaves the other raised, so the full settings
    // are still sent on the first call after the units change.
    if (m_settings.units != FastMapping && m_fullQuantificationPending) {
        ApplyFullQuantificationSettings();
        // Cleared after the settings went through: if sending them throws, the flag stays raised
        // and the next call tries again.
        m_fullQuantificationPending = false;
    } else if (m_settings.units == FastMapping && m_fastMappingPending) {
        ApplyFastMappingSettings();
        m_fastMappingPending = false;
    }
    // The mode has to be set before the pins are counted, since the comparison below must see the
    // outputs of the new mode.
    SetFilterMode(m_settings.units);
    // The filter's outputs follow its mode and settings: rebuild when they changed.
    LONG elements = 0;
    CheckComCall(m_filter->get_ElementOutputCount(&elements), "IEdxQuantificationFilter::get_ElementOutputCount");
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    CheckComCall(m_filter->get_Outputs(&outputs), "IEdxQuantificationFilter::get_Outputs");
    LONG count = 0;
    CheckComCall(outputs->get_Count(&count), "IPipelinePins::get_Count");
    // Either count can change alone. With 3 elements and 1 area there are 4 outputs; a second area
    // makes 5 with the elements still at 3, and the outputs are rebuilt.
    if (elements != m_elementOutputCount || static_cast<std::size_t>(count) != GetSourceIds().size())
        RecreateOutputs();
    if (m_settings.units == FastMapping) {
        // Fast mapping reports no progress, so a waiting notification is dropped and subscribers
        // get NaN in place of a fraction.
        m_progressWork.Cancel();
        (*m_progress)(std::numeric_limits<double>::quiet_NaN());
    }
}

// Relies on m_elementOutputCount still describing the old outputs, to know which ids own an image
// filter. It must therefore run before BuildOutputs, which overwrites that count.
void EdsImageQuantificationNode::DetachOutputs()
{
    for (const auto id : GetSourceIds()) {
        RemoveSource(id);
        if (id < static_cast<std::size_t>(m_elementOutputCount))
            m_imageFilters.RemoveFilter(id);
    }
    for (auto& store : m_stores)
        if (store->input)
            store->input->Disconnect();
    m_stores.clear();
}

void EdsImageQuantificationNode::RecreateOutputs()
{
    DetachOutputs();
    BuildOutputs();
}

// Reads the filter's pins and makes one output for each, then connects the image stores of the
// current mode. It removes nothing itself, so existing outputs have to be detached first.
void EdsImageQuantificationNode::BuildOutputs()
{
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    CheckComCall(m_filter->get_Outputs(&outputs), "IEdxQuantificationFilter::get_Outputs");
    LONG count = 0;
    CheckComCall(outputs->get_Count(&count), "IPipelinePins::get_Count");
    LONG elements = 0;
    CheckComCall(m_filter->get_ElementOutputCount(&elements), "IEdxQuantificationFilter::get_ElementOutputCount");
    m_elementOutputCount = elements;
    // A negative count is raised to 0, because the cast to an unsigned size would turn it into a
    // huge reservation.
    m_imageFilters.Reserve(static_cast<std::size_t>(std::max<LONG>(elements, 0)));
    for (LONG i = 0; i < count; ++i) {
        ATL::CComPtr<IDispatch> pin;
        CheckComCall(outputs->get_Item(i, &pin), "IPipelinePins::get_Item");
        ATL::CComQIPtr<Flumen::IPipelineSource> source(pin);
        if (!source)
            ThrowIfFailed(E_NOINTERFACE, "IPipelinePins::get_Item");
        std::shared_ptr<Pipeline::ISource> output = std::make_shared<Pipeline::ImagingPipelineSource>(source);
        // The first pins are the element maps and pass through an image filter; the rest go out
        // directly. With 5 pins and 3 elements, outputs 0 to 2 are filtered and 3 and 4 are not.
        if (i < elements)
            output = m_imageFilters.AddFilter(static_cast<std::uint64_t>(i), output);
        SetSource(static_cast<std::size_t>(i), output);
    }

    if (m_elementStoreMapping.empty())
        return;
    // The units are checked before they are cast to the key type. By now the outputs are in place,
    // so this exception leaves them set but without stores.
    if (m_settings.units < 0 || m_settings.units > 3)
        throw std::out_of_range("invalid map<K, T> key");
    const auto entry = m_elementStoreMapping.find(static_cast<Types::QuantificationMode>(m_settings.units));
    if (entry == m_elementStoreMapping.end())
        return;
    std::size_t i = 0;
    // Stores are matched to outputs by position in the map, not by their key: the first entry gets
    // output 0, the next one output 1. Stores left over when the outputs run out stay unconnected.
    for (const auto& [key, store] : entry->second) {
        (void)key;
        auto source = GetOutput(i);
        if (!source)
            break;
        auto stored = std::make_unique<StoreFilter>();
        stored->index = i;
        stored->filter = CheckedCoCreateInstance<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
        CheckComCall(stored->filter->SetImageDataStore(store), "IImageStoreFilter::SetImageDataStore");
        ATL::CComPtr<Flumen::IPipelineInput> input;
        CheckComCall(stored->filter->get_Input(&input), "IImageStoreFilter::get_Input");
        stored->input = std::make_shared<Pipeline::ImagingPipelineSink>(input);
        // The source is the one set above, so for an element map the store receives the image
        // after its filter.
        stored->input->Connect(*source);
        m_stores.push_back(std::move(stored));
        ++i;
    }
}

std::vector<std::size_t> EdsImageQuantificationNode::GetElementMapOutputs()
{
    std::vector<std::size_t> ids;
    for (const auto id : GetSourceIds())
        if (id < static_cast<std::size_t>(m_elementOutputCount))
            ids.push_back(id);
    return ids;
}

std::vector<std::size_t> EdsImageQuantificationNode::GetIntegrationOutputs()
{
    // From the element outputs to the end, the full-area spectrum (always last) left out.
    std::vector<std::size_t> ids;
    const auto all = GetSourceIds();
    // With 3 elements, 2 areas and the full area there are 6 outputs; the end is 5 and the result
    // is 3 and 4. The emptiness test keeps the subtraction from wrapping below zero. Positions can
    // stand for ids because BuildOutputs numbers the outputs from 0 without gaps.
    const std::size_t end = m_areasSet && !all.empty() ? all.size() - 1 : all.size();
    for (std::size_t i = static_cast<std::size_t>(m_elementOutputCount); i < end; ++i)
        ids.push_back(i);
    return ids;
}

void EdsImageQuantificationNode::ConnectTotalSpectrumMonitor()
{
    if (!m_areasSet)
        return;
    ATL::CComPtr<Flumen::IPipelineInput> input;
    CheckComCall(m_monitorAccess->get_Input(&input), "IDataAccessFilter::get_Input");
    // The old connection is dropped before the pins are looked up, so without any pin the monitor
    // is left disconnected instead of staying on a stale one.
    CheckComCall(input->Disconnect(), "IPipelineInput::Disconnect");
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    CheckComCall(m_filter->get_Outputs(&outputs), "IEdxQuantificationFilter::get_Outputs");
    LONG count = 0;
    CheckComCall(outputs->get_Count(&count), "IPipelinePins::get_Count");
    if (count <= 0)
        return;
    // The full area is the last one sent to the filter, so its spectrum is on the last pin.
    ATL::CComPtr<IDispatch> pin;
    CheckComCall(outputs->get_Item(count - 1, &pin), "IPipelinePins::get_Item");
    ATL::CComQIPtr<Flumen::IPipelineSource> source(pin);
    if (!source)
        ThrowIfFailed(E_NOINTERFACE, "IPipelinePins::get_Item");
    CheckComCall(input->Connect(source), "IPipelineInput::Connect");
}

void EdsImageQuantificationNode::SendSummationAreas()
{
    // Clearing first makes the filter's areas match the stored list in number and order, which the
    // position of the full-area spectrum depends on.
    CheckComCall(m_filter->ClearSummationAreas(), "IEdxQuantificationFilter::ClearSummationAreas");
    for (const auto& area : m_settings.summationAreas) {
        const auto mask = SummationAreaToRawImage(area);
        CheckComCall(m_filter->AddSummationArea(mask, area.shapeObject), "IEdxQuantificationFilter::AddSummationArea");
    }
}

void EdsImageQuantificationNode::PublishSummationAreas()
{
    // The filter gets the areas before the signal fires, so subscribers that react by reading the
    // filter find the new ones.
    SendSummationAreas();
    (*m_areasUpdated)();
}

// Replaces one area directly in the filter; the list in m_settings keeps its entry, and that entry
// is what the next SendSummationAreas sends.
void EdsImageQuantificationNode::SetSummationArea(const Types::Shape& shape, std::int32_t index)
{
    const auto area = ComputeSummationArea(shape, m_frameSize, m_scanArea);
    const auto mask = SummationAreaToRawImage(area);
    CheckComCall(m_filter->SetSummationArea(index, mask, area.shapeObject), "IEdxQuantificationFilter::SetSummationArea");
}

void EdsImageQuantificationNode::SetSummationAreas(const std::vector<std::shared_ptr<Types::Shape>>& shapes)
{
    // Built aside and moved into the settings at the end, so a null shape throws with the previous
    // areas still intact. Nothing goes to the filter here; PublishSummationAreas does that.
    std::vector<SummationArea> areas;
    areas.reserve(shapes.size() + 1);
    for (const auto& shape : shapes) {
        if (!shape)
            throw std::invalid_argument("A summation area needs a shape.");
        areas.push_back(ComputeSummationArea(*shape, m_frameSize, m_scanArea));
    }
    // Two shapes give three areas, the full one last, as the output numbering expects.
    areas.push_back(ComputeFullSummationArea(m_frameSize, m_scanArea));
    m_settings.summationAreas = std::move(areas);
}

ATL::CComPtr<IUnknown> EdsImageQuantificationNode::GetFilterResult()
{
    ATL::CComPtr<IUnknown> result;
    CheckComCall(m_filter->GetResult(&result), "IEdxQuantificationFilter::GetResult");
    return result;
}

void EdsImageQuantificationNode::UpdateMetadata(::MetadataLib::IMetadata* metadata)
{
    using namespace EdsImageQuantificationNodeDetail;
    const auto description = GetSpectrumInfoFromMetadata(metadata, kChannelCount);
    // Metadata without a detector description leaves the values known so far in place.
    if (!description.present)
        return;
    const double cut = GetLowEnergyCut(MetadataLib::Com::Conversion::FromComMetadata(metadata));
    // Noise, Fano factor and cut are written under one lock, so CurrentDetector cannot return the
    // new noise with the old cut. The cut is worked out before the lock to keep it short.
    std::lock_guard lock(m_detectorLock);
    if (description.noise == m_detector.noise && description.fanoFactor == m_detector.fanoFactor)
        return;
    m_detector.noise = description.noise;
    m_detector.fanoFactor = description.fanoFactor;
    m_fastMappingPending = true;
    m_lowEnergyCut = cut;
}

// Returns a copy taken under the lock, so callers work on consistent values without holding it.
EdsImageQuantificationNode::Detector EdsImageQuantificationNode::CurrentDetector() const
{
    std::lock_guard lock(m_detectorLock);
    return {m_detector.noise, m_detector.fanoFactor, m_lowEnergyCut};
}

void EdsImageQuantificationNode::SetScanArea(const Imaging::rectangle<double>& area,
                                             const Imaging::size_2d<std::uint32_t>& frameSize)
{
    m_scanArea = area;
    m_frameSize = frameSize;
    if (!m_areasSet)
        return;
    // Areas set before are dropped: the full area alone is kept and sent.
    m_settings.summationAreas = {ComputeFullSummationArea(m_frameSize, m_scanArea)};
    SendSummationAreas();
}

fastsignals::connection EdsImageQuantificationNode::ConnectSummationAreasUpdated(std::function<void()> callback)
{
    return m_areasUpdated->connect(std::move(callback));
}

fastsignals::connection EdsImageQuantificationNode::ConnectCountsPerPixelChanged(std::function<void(double)> callback)
{
    return m_countsPerPixel->connect(std::move(callback));
}

fastsignals::connection
EdsImageQuantificationNode::ConnectMetadataChanged(std::function<void(const MetadataLib::Metadata&)> callback)
{
    return m_metadataChanged->connect(std::move(callback));
}

void EdsImageQuantificationNode::EnableImageFilter(bool enabled)
{
    m_imageFilters.SetEnabled(enabled);
}

void EdsImageQuantificationNode::SetImageFilterParameter(std::int32_t type, double value)
{
    // Checked before anything is detached, so a refused value leaves the outputs and the current
    // filter untouched.
    CheckImageFilterParameter(type, value);
    DetachOutputs();
    const auto filterType = static_cast<Types::ImageFilter>(type);
    m_imageFilters.SetFilterType(filterType);
    // Changes one value in the remembered settings and keeps the others, whereas SetWienerFilter
    // and SetImageFilter hand over a new settings object.
    auto& remembered = m_imageFilters.Factory().RememberedSettings();
    if (type == 1)
        remembered.SetValue<Types::BlurKernelFilterSettings::SigmaTag>(value);
    else
        remembered.SetValue<Types::MeanKernelFilterSettings::KernelSizeTag>(static_cast<std::int32_t>(value));
    m_imageFilters.RecreateFilters(filterType);
    BuildOutputs();
}

void EdsImageQuantificationNode::SetWienerFilter(double highestFrequency, double edgeSmoothing)
{
    CheckWienerFilter(highestFrequency, edgeSmoothing);
    DetachOutputs();
    const auto wiener = static_cast<Types::ImageFilter>(3);
    m_imageFilters.SetFilterType(wiener);
    auto settings = std::make_unique<OperationSettings>();
    settings->SetValue<Types::WienerFilterSettings::HighestFrequencyTag>(highestFrequency);
    settings->SetValue<Types::WienerFilterSettings::EdgeSmoothingTag>(edgeSmoothing);
    m_imageFilters.SetFilter(wiener, true, std::move(settings));
    BuildOutputs();
}

void EdsImageQuantificationNode::SetImageFilter(const Types::QuantificationOptions::ImageFilter& filter)
{
    // The values of all three filter kinds are checked whichever type is selected, because all of
    // them are stored below. This too happens before the outputs are detached.
    CheckImageFilterParameter(2, filter.kernelSize);
    CheckImageFilterParameter(1, filter.kernelSigma);
    CheckWienerFilter(filter.radialFrequency, filter.radialEdge);
    DetachOutputs();
    m_imageFilters.SetFilterType(filter.type);
    auto settings = std::make_unique<OperationSettings>();
    settings->SetValue<Types::MeanKernelFilterSettings::KernelSizeTag>(static_cast<std::int32_t>(filter.kernelSize));
    settings->SetValue<Types::BlurKernelFilterSettings::SigmaTag>(filter.kernelSigma);
    settings->SetValue<Types::WienerFilterSettings::HighestFrequencyTag>(filter.radialFrequency);
    settings->SetValue<Types::WienerFilterSettings::EdgeSmoothingTag>(filter.radialEdge);
    m_imageFilters.SetFilter(filter.type, filter.used, std::move(settings));
    BuildOutputs();
}

void EdsImageQuantificationNode::CancelQuantification()
{
    if (m_settings.units == FastMapping) {
        CheckComCall(m_filter->SetFastMappingWindows(nullptr), "IEdxQuantificationFilter::SetFastMappingWindows");
        // Keeps a later Flush from placing windows again through TakeDetectorOfHeldCube and so
        // undoing the cancellation.
        m_windowsPlaced = false;
    } else {
        CheckComCall(m_filter->putref_Quantifier(nullptr), "IEdxQuantificationFilter::putref_Quantifier");
    }
    // Both flags are raised so that the next ApplySettings gives the filter back its windows or
    // its quantifier, whichever the mode then needs.
    m_fastMappingPending = true;
    m_fullQuantificationPending = true;
    ScheduleProgress(1.0);
}

void EdsImageQuantificationNode::FlushStores()
{
    for (auto& store : m_stores)
        CheckComCall(store->filter->Flush(), "IImageStoreFilter::Flush");
}

// Brings the fast-mapping windows in line with the detector of the cube the filter holds. Windows
// are placed again just in fast mapping, when some are placed and when they were made for another
// noise or Fano factor.
void EdsImageQuantificationNode::TakeDetectorOfHeldCube()
{
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    CheckComCall(m_filter->GetMetadata(&metadata), "IEdxQuantificationFilter::GetMetadata");
    if (!metadata)
        return;
    UpdateMetadata(metadata);
    if (m_settings.units != FastMapping || !m_windowsPlaced)
        return;
    const Detector detector = CurrentDetector();
    if (m_windowsDetector.first == detector.noise && m_windowsDetector.second == detector.fanoFactor)
        return;
    ApplyFastMappingSettings();
    // UpdateMetadata may just have raised this flag for the same detector; the windows are up to
    // date now, so the next ApplySettings need not repeat the work.
    m_fastMappingPending = false;
}

void EdsImageQuantificationNode::Flush(bool flag)
{
    CheckComCall(m_decoupling->FlushQueue(flag ? VARIANT_TRUE : VARIANT_FALSE), "IDecouplingQueueFilter::FlushQueue");
    // Every spectrum queued has reached the filter: its windows are placed with the detector of
    // the cube it maps, not one a later metadata event would bring.
    TakeDetectorOfHeldCube();
    CheckComCall(m_filter->Flush(0), "IEdxQuantificationFilter::Flush");
    // The stores sit behind the filter, so they are flushed after it has passed on its last
    // images.
    FlushStores();
    // A waiting notification with an older fraction is dropped so that it does not arrive after
    // the final 1.0.
    m_progressWork.Cancel();
    if (m_settings.units != FastMapping)
        (*m_progress)(1.0);
}

ATL::CComPtr<Conduvia::IDecouplingQueueFilter> EdsImageQuantificationNode::GetDecouplingQueue()
{
    return m_decoupling;
}

// Finishes the run: everything queued is flushed through the filter in fast-mapping mode, the
// chosen mode is restored, and the filter is then cut off from the queue.
void EdsImageQuantificationNode::Wait()
{
    CheckMtaApartment();
    {
        ScopedLogger trace(DataModel::ExperimentLogger(), "Qyr::Oskel::DataProcessing::EdsImageQuantificationNode::Wait");
        trace << " Mode=" << static_cast<std::int32_t>(m_settings.units) << std::endl;
    }
    if (m_settings.units != FastMapping) {
        // The windows are placed before the mode changes, so the filter does not enter fast
        // mapping with outdated ones. m_settings.units stays as it was, which is why Flush still
        // reports 1.0 and the mode can be restored from it.
        ApplyFastMappingSettings();
        SetFilterMode(FastMapping);
    }
    Flush(false);
    SetFilterMode(m_settings.units);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    CheckComCall(m_filter->get_Input(&input), "IEdxQuantificationFilter::get_Input");
    // Comes after the flush, since spectra still in the queue could not reach the filter any more.
    CheckComCall(input->Disconnect(), "IPipelineInput::Disconnect");
}

fastsignals::connection EdsImageQuantificationNode::ConnectProgressChanged(std::function<void(double)> callback)
{
    return m_progress->connect(std::move(callback));
}

void EdsImageQuantificationNode::ScheduleProgress(double value)
{
    // The units are read when the notification runs, not when it is scheduled, so a switch to fast
    // mapping in between silences it. The signal is held by shared pointer, while the units are
    // reached through a plain pointer into the node, hence the Cancel in the destructor.
    auto notify = [signal = m_progress, units = &m_settings.units, value] {
        if (*units != FastMapping)
            (*signal)(value);
    };
    // With a worker the handle is kept so that the notification can be cancelled; without one,
    // subscribers are called right here on the caller's thread.
    if (m_worker)
        m_progressWork = m_worker->Schedule(std::move(notify));
    else
        notify();
}

void EdsImageQuantificationNode::OnProgressEvent(double progress)
{
    ScheduleProgress(progress);
}

void EdsImageQuantificationNode::OnMetadataEvent(IUnknown* metadata, LONG, IDispatch*, VARIANT_BOOL, VARIANT_BOOL)
{
    ATL::CComQIPtr<::MetadataLib::IMetadata> record(metadata);
    // The event can come without a usable record; the reader's current metadata is then fetched,
    // and the assignment queries it for the interface. If that fails too, the event is dropped.
    if (!record) {
        ATL::CComPtr<IUnknown> current;
        CheckComCall(m_metadataAccess->get_Metadata(&current), "IDataAccessFilter::get_Metadata");
        record = current.p;
    }
    if (!record)
        return;
    (*m_metadataChanged)(MetadataLib::Com::Conversion::FromComMetadata(record));
    UpdateMetadata(record);
}

// Takes the latest total spectrum from the monitor, converts its channels to float and publishes
// the counts per pixel for the current frame size and scan area. Data that is no spectrum, or one
// without channels, is skipped without a signal.
void EdsImageQuantificationNode::OnMonitorEvent(ULONG, VARIANT_BOOL)
{
    ATL::CComPtr<IUnknown> data;
    CheckComCall(m_monitorAccess->GetData(&data), "IDataAccessFilter::GetData");
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    if (!spectrum)
        return;
    Chromaline::SpectrumEncoding encoding{};
    LONG bins = 0;
    CheckComCall(spectrum->get_Encoding(&encoding), "ISpectrum::get_Encoding");
    CheckComCall(spectrum->get_BinCount(&bins), "ISpectrum::get_BinCount");
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    CheckComCall(spectrum->get_Buffer(&buffer), "ISpectrum::get_Buffer");
    void* raw = nullptr;
    CheckComCall(buffer->GetData(&raw), "ISpectrumBuffer::GetData");
    const auto channels = SpectrumChannelsToFloat(static_cast<std::int32_t>(encoding), raw, static_cast<std::size_t>(std::max<LONG>(bins, 0)));
    if (channels.empty())
        return;
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    CheckComCall(spectrum->get_SpectrumInfo(&info), "ISpectrum::get_SpectrumInfo");
    double offset = 0.0, dispersion = 0.0;
    CheckComCall(info->get_Offset(&offset), "ISpectrumInfo::get_Offset");
    CheckComCall(info->get_Dispersion(&dispersion), "ISpectrumInfo::get_Dispersion");
    // Fallback cut from the detector noise, for example 4.5 * 40 = 180; it is replaced below when
    // the monitored data carries metadata of its own.
    double cut = 4.5 * CurrentDetector().noise;
    ATL::CComPtr<IUnknown> current;
    CheckComCall(m_monitorAccess->get_Metadata(&current), "IDataAccessFilter::get_Metadata");
    if (ATL::CComQIPtr<::MetadataLib::IMetadata> record{current})
        cut = GetLowEnergyCut(MetadataLib::Com::Conversion::FromComMetadata(record));
    (*m_countsPerPixel)(ComputeCountsPerPixel(channels, offset, dispersion, cut, m_frameSize, m_scanArea));
}

} // namespace Qyr::Oskel::DataProcessing
