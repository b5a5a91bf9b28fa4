/*
 * Quantifies the spectrum profile of a line and feeds one result profile per selected element to
 * its output. Settings signals update m_settings, m_mode or the fast-mapping lines and then call
 * CalculateResults, which copies what a run needs and posts Compute to a private worker. Compute
 * fills m_results and pushes the values through the element's input node. m_cancelled ends a run
 * early. Disconnecting, and adding or removing an element, raise that flag and wait, because a run
 * reads the same input and maps.
 */
#include "Operations/ProfileQuantificationOperation.h"

#include "AbsorptionCorrectionSettings.h"
#include "CheckedCoCreateInstance.h"
#include "ExperimentLogger.h"
#include "InputNodes.h"
#include "Operations/FormatQuantificationSettings.h"
#include "Pipeline/PatternAcquisitionBuffer.h"
#include "Profiles/Profiles.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "SpectralHelpers.h"
#include "Spectra/SpectrumProfile.h"
#include "Strings/StringConversion.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "motifset/Motifset.h"

#include <boost/log/sources/record_ostream.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace Qyr::Oskel::DataModel {

namespace ProfileQuantificationDetail {

constexpr const char* kMissingKey = "invalid map<K, T> key";

// Whole profiles of at most this many points are quantified in one chunk; longer ones in chunks
// of a twentieth of their points.
constexpr int kSingleChunkPoints = 100;
constexpr int kChunkDivisor = 20;

std::uint16_t ClampedFraction(double fraction)
{
    const double scaled = std::trunc(fraction * 65535.0);
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(scaled);
}

} // namespace ProfileQuantificationDetail

// The copies one computation works on, taken on the calling thread.
struct ProfileQuantificationOperation::Computation {
    // A run works on the selection as it was when requested; a later change is handled by the
    // computation it posts itself.
    std::set<int> elements;
    DataProcessing::EdxQuantUnits mode = DataProcessing::FastMapping;
    std::vector<Imaging::Brix::LineIdentifier> fastMappingLines;
    Imaging::Fit fit;
    Imaging::Brix::EdxQuantifier::Settings settings;
    Imaging::Spectrum::spectrum_info info;
    // Stays empty unless debug logging is on, and the run then writes no settings lines.
    std::vector<std::wstring> log;
};

ProfileQuantificationOperation::ProfileQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                               ImageQuantificationSettingsModel& settings, LineProfile& line)
    : Operation(experiment)
    , m_line(&line)
    , m_settingsModel(&settings)
    , m_input(*this)
    , m_ownerWorker(worker)
    , m_worker(std::make_unique<Threading::BackgroundWorker>("SpectrumProfileQuantificationThread",
                                                              Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                                              Threading::BackgroundWorker::NO_COM_INITIALIZATION))
    , m_asynchronizer(std::make_unique<Threading::Asynchronizer>(*m_worker))
{
    // Needs the asynchronizer created above, because creating an element's output waits on it.
    Initialize();
    InitSettings();
}

ProfileQuantificationOperation::~ProfileQuantificationOperation()
{
    // The raised flag lets a running computation stop at its next check instead of finishing the
    // whole profile before the wait returns.
    m_cancelled = true;
    m_asynchronizer->Wait();
    // The settings callbacks use the asynchronizer and this object, so they end before either is
    // torn down.
    m_connections.clear();
    m_asynchronizer.reset();
    // Each run assigns both handles, so they are emptied only once no run can follow.
    m_idle = Threading::ScopedScheduledWork();
    m_busy = Threading::ScopedScheduledWork();
    m_worker.reset();
    m_input.Disconnect();
    // A node supplies the source that its output publishes. Both maps are cleared after the wait,
    // as a run looks up nodes while pushing results.
    m_inputNodes.clear();
    m_outputs.clear();
}

// Creates outputs for the elements already selected, then subscribes to the settings. The handlers
// share one order: bring the copied settings up to date, recalculate, then mark the operation as
// modified. Recalculating before the refresh would hand the run the old settings.
void ProfileQuantificationOperation::Initialize()
{
    auto& table = m_settingsModel->GetPeriodicTableModel();
    for (int z : table.GetSelectedElements())
        CreateElementalOutput(z);
    auto& elements = m_settingsModel->GetEdsElementSettingsModel();
    auto& options = m_settingsModel->GetQuantificationOptionsModel();
    m_connections.emplace_back(table.ConnectElementSelectedChangedSignal([this](const int& z, const bool& selected) {
        RefreshFamilies();
        RefreshLines();
        // The output and node of a newly selected element must exist before the calculation,
        // because pushing results for an element without a node throws.
        HandleElementSelectionChanged(z, selected);
        CalculateResults();
        Modified("ElementSelectedChanged");
    }));
    m_connections.emplace_back(elements.ConnectQuantificationFamilyChangedSignal([this](const int&, const auto&) {
        RefreshFamilies();
        RefreshLines();
        CalculateResults();
        Modified("QuantificationFamilyChanged");
    }));
    // This switch affects the enabled families only, so the line lists are left as they are.
    m_connections.emplace_back(elements.ConnectUseForQuantificationChangedSignal([this](const int&, const bool&) {
        RefreshFamilies();
        CalculateResults();
        Modified("UseForQuantificationChanged");
    }));
    m_connections.emplace_back(elements.ConnectSelectedLinesReplacedSignal([this](const int&, const auto&) {
        RefreshLines();
        CalculateResults();
        Modified("SelectedLinesReplaced");
    }));
    m_connections.emplace_back(options.ConnectQuantificationModeChangedSignal([this](const Types::QuantificationMode& mode) {
        SetQuantMode(mode);
        CalculateResults();
        Modified("QuantificationModeChanged");
    }));
    m_connections.emplace_back(options.ConnectIonizationCrossSectionModel(
        [this](const Imaging::Brix::EDX_IonizationCrossSectionMethods& method) {
            SetIonizationCrossSectionMethod(method);
            CalculateResults();
            Modified("IonizationCrossSectionModelChanged");
        }));
    m_connections.emplace_back(options.ConnectAbsorptionCorrectionSettingsChanged(
        [this](const DataProcessing::AbsorptionCorrectionSettings& settings) {
            SetAbsorptionCorrection(settings);
            CalculateResults();
            Modified("AbsorptionCorrectionSettingsChanged");
        }));
    m_connections.emplace_back(options.ConnectBackgroundCorrectionChanged(
        [this](const Imaging::Brix::BackgroundMethod::type& method, const bool& useWindows,
               const std::vector<Imaging::Brix::EnergyWindow>& windows, const int& order) {
            SetBackgroundCorrection(method, useWindows, windows, order);
            CalculateResults();
            Modified("BackgroundCorrectionChanged");
        }));
    // This handler and the two after it mark the operation as modified without recalculating. A
    // changed filter reaches this operation as a new profile from its source, and that starts the
    // calculation.
    m_connections.emplace_back(options.ConnectQuantificationSettingsUpdated([this] { Modified("QuantificationSettingsUpdated"); }));
    m_connections.emplace_back(options.ConnectUsingSpectralFilterChanged([this](const bool&) { Modified("UsingSpectralFilterChanged"); }));
    m_connections.emplace_back(options.ConnectSpectralFilterOptionsChanged(
        [this](const Types::SpectralFilterOptions&) { Modified("SpectralFilterOptionsChanged"); }));
    // Only raises the flag. The run notices it between chunks and before each element it pushes,
    // so results already pushed stay in the outputs.
    m_connections.emplace_back(m_settingsModel->ConnectCancelRequestedSignal([this] { m_cancelled = true; }));
    // Needs no setter, because CalculateResults reads the fit from the options each time.
    m_connections.emplace_back(options.ConnectSpectrumCalibrationChanged([this](const Imaging::Fit&) {
        CalculateResults();
        Modified("SpectrumCalibrationChanged");
    }));
}

void ProfileQuantificationOperation::Modified(const char* event)
{
    SetModified(std::string("ProfileQuantificationOperation::") + event);
}

// Fills m_settings with fixed starting values, then runs the same setters that the signal handlers
// use, so the initial state and later changes follow one path. The background method and
// polynomial order given first are overwritten by SetBackgroundCorrection further down.
void ProfileQuantificationOperation::InitSettings()
{
    m_settings.backgroundMethod = Imaging::Brix::BackgroundMethod::None;
    m_settings.multiPolyParameter = 1;
    m_settings.multiPolyOrder = 2;
    m_settings.kfactorDb = Imaging::Brix::KfactorDb(m_settingsModel->GetKFactorDb().Atomic());
    m_settings.atomicInfo = m_settingsModel->GetKFactorDb().Atomic();
    m_settings.remeasureOffsetRange = 0;
    m_settings.remeasureDispersionRange = 0;
    m_settings.remeasureSignificance = 0;
    m_settings.remeasureNoise = 0;
    const auto& options = m_settingsModel->GetQuantificationOptionsModel();
    SetQuantMode(options.GetQuantificationMode());
    SetIonizationCrossSectionMethod(options.IonizationCrossSectionModel());
    SetAbsorptionCorrection(options.GetAbsorptionCorrectionSettings());
    SetBackgroundCorrection(options.BackgroundMethod(), options.BgMethodModeledUseWindows(), options.GetBackgroundWindows(),
                            options.BgMethodMultiPolyBackgroundOrder());
    RefreshFamilies();
    RefreshLines();
}

void ProfileQuantificationOperation::RefreshFamilies()
{
    SetOutputFamilies(m_settingsModel->GetEdsElementSettingsModel().GetOutputFamiliesOfSelectedElements());
}

// Two lists are kept because the modes use different ones: the deconvolution lines go into the
// quantifier's settings, while the selected lines serve fast mapping alone.
void ProfileQuantificationOperation::RefreshLines()
{
    const auto& elements = m_settingsModel->GetEdsElementSettingsModel();
    SetQuantificationLines(elements.GetAllDeconvolutionLinesOfSelectedElements());
    SetFastMappingLines(elements.GetSelectedLineIdentifiers());
}

void ProfileQuantificationOperation::SetAbsorptionCorrection(const DataProcessing::AbsorptionCorrectionSettings& settings)
{
    // The number is carried over unchanged, so both enumerations have to number their corrections
    // alike.
    m_settings.matrixCorrection = static_cast<Imaging::Brix::MatrixCorrection::type>(settings.type);
}

// Passes on the empirical and multi-polynomial methods and turns every other one into None.
// Without useWindows the window list is emptied, so windows from an earlier setting cannot linger.
// The order is stored whatever the method is.
void ProfileQuantificationOperation::SetBackgroundCorrection(Imaging::Brix::BackgroundMethod::type method, bool useWindows,
                                                             const std::vector<Imaging::Brix::EnergyWindow>& windows, int order)
{
    m_settings.backgroundMethod = method == Imaging::Brix::BackgroundMethod::Empirical ||
                                          method == Imaging::Brix::BackgroundMethod::MultiPolynomial
                                      ? method
                                      : Imaging::Brix::BackgroundMethod::None;
    m_settings.backgroundWindows = useWindows ? windows : std::vector<Imaging::Brix::EnergyWindow>{};
    m_settings.multiPolyOrder = order;
}

void ProfileQuantificationOperation::SetFastMappingLines(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    m_fastMappingLines = lines;
}

void ProfileQuantificationOperation::SetIonizationCrossSectionMethod(Imaging::Brix::EDX_IonizationCrossSectionMethods method)
{
    m_settings.crossSectionMethod = method;
}

void ProfileQuantificationOperation::SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families)
{
    m_settings.enabledFamilies = families;
}

void ProfileQuantificationOperation::SetQuantificationLines(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    m_settings.lineIdentifiers = lines;
}

void ProfileQuantificationOperation::SetQuantMode(Types::QuantificationMode mode)
{
    const int value = static_cast<int>(mode);
    // Only 0 to 3 are taken over; a value such as 4 leaves the previous mode in force.
    if (value >= 0 && value <= 3)
        m_mode = static_cast<DataProcessing::EdxQuantUnits>(value);
}

void ProfileQuantificationOperation::SetChunkHook(ChunkHook hook)
{
    // A run calls the hook from the worker thread, so it may be replaced only while no run is
    // active.
    m_asynchronizer->Wait();
    m_chunkHook = std::move(hook);
}

// Each profile change passes the metadata to the settings model before calculating, so the fit and
// settings copied for the run are read after the model has been updated. The first calculation is
// started by hand, as the signal reports later changes only.
void ProfileQuantificationOperation::Connect(ISpectrumProfileOutput& source)
{
    m_input.ThrowIfConnected();
    m_input.Connect(source);
    m_sourceConnection = source.ConnectSpectrumProfileChanged([this](SpectrumProfile& profile) {
        m_settingsModel->SetMetadata(profile.GetMetadata());
        CalculateResults();
    });
    m_settingsModel->SetMetadata(source.GetSpectrumProfile().GetMetadata());
    CalculateResults();
}

void ProfileQuantificationOperation::Disconnect()
{
    // The run reads the profile through m_input, so it has to end before the input is
    // disconnected.
    m_cancelled = true;
    m_asynchronizer->Wait();
    if (m_input.IsConnected()) {
        // A former source's profile changes no longer reach this operation.
        m_sourceConnection.disconnect();
        m_input.Disconnect();
        m_settingsModel->ResetMetadata();
    }
}

void ProfileQuantificationOperation::Flush(bool)
{
    // Waits without cancelling, so the calculation in progress can complete and push its results.
    m_asynchronizer->Wait();
}

ISpectrumProfileOutput& ProfileQuantificationOperation::Source() const
{
    return m_input.GetSource();
}

IProfileOutput& ProfileQuantificationOperation::GetOutput(int atomicNumber) const
{
    // Outputs exist for selected elements only; asking for another atomic number throws.
    const auto found = m_outputs.find(atomicNumber);
    if (found == m_outputs.end())
        throw std::out_of_range(ProfileQuantificationDetail::kMissingKey);
    return *found->second;
}

fastsignals::connection ProfileQuantificationOperation::ConnectElementAddedChangedSignal(ElementSlot slot)
{
    return m_elementAdded.connect(std::move(slot));
}

fastsignals::connection ProfileQuantificationOperation::ConnectElementRemovedChangedSignal(ElementSlot slot)
{
    return m_elementRemoved.connect(std::move(slot));
}

// Works on a copy, so the source profile keeps its own values. Thickness and density come from the
// options, and an unspecified holder is treated as a double-tilt one; a holder that is specified
// stays.
Imaging::Spectrum::spectrum_info
ProfileQuantificationOperation::ApplyAbsorptionCorrectionSettings(const Imaging::Spectrum::spectrum_info& info) const
{
    Imaging::Spectrum::spectrum_info result = info;
    const auto absorption = m_settingsModel->GetQuantificationOptionsModel().GetAbsorptionCorrectionSettings();
    result.acquisition.thickness = absorption.sampleThickness;
    result.acquisition.density = absorption.sampleDensity;
    if (result.acquisition.sample_holder == Imaging::Spectrum::SampleHolder::Unspecified)
        result.acquisition.sample_holder = Imaging::Spectrum::SampleHolder::DoubleTilt;
    return result;
}

// Takes its copies on the calling thread, so settings may change again while the worker computes.
// Without a connected input it does nothing, which lets the settings handlers call it at any time.
void ProfileQuantificationOperation::CalculateResults()
{
    if (!m_input.IsConnected())
        return;
    // Stops the calculation in progress, whose results are about to be outdated. The new run
    // clears the flag when it starts.
    m_cancelled = true;
    auto computation = std::make_shared<Computation>();
    computation->elements = m_settingsModel->GetPeriodicTableModel().GetSelectedElements();
    computation->mode = m_mode;
    computation->fastMappingLines = m_fastMappingLines;
    computation->fit = m_settingsModel->GetQuantificationOptionsModel().Fit();
    computation->settings = m_settings;
    computation->info = ApplyAbsorptionCorrectionSettings(m_input.GetSource().GetSpectrumProfile().GetSpectrumInfo());
    if (m_debugLogging)
        computation->log = FormatQuantificationSettings(*m_settingsModel);
    m_asynchronizer->Post([this, computation] { Compute(computation); });
}

// Runs on the private worker. Fast mapping integrates the whole profile in one go, while the other
// modes work chunk by chunk and push after each one, so the outputs fill up during a long run.
// Exceptions are reported and do not leave this method, and the idle state is scheduled after a
// failure too.
void ProfileQuantificationOperation::Compute(const std::shared_ptr<Computation>& computation)
{
    using namespace ProfileQuantificationDetail;
    for (const auto& line : computation->log)
        BOOST_LOG_SEV(ExperimentLogger(), Logger::debug) << Conversion::String::ToUtf8(line);
    m_cancelled = false;
    SetQuantificationStateBusy();
    const auto start = std::chrono::system_clock::now();
    try {
        const SpectrumProfile& profile = m_input.GetSource().GetSpectrumProfile();
        const Imaging::Spectrum::spectrum_profile_ref data = profile.GetData();
        const int points = data.spectrum_count;
        if (computation->mode != DataProcessing::FastMapping) {
            ProfileQuantifier quantifier(computation->settings, computation->info, computation->fit, computation->mode,
                                         computation->elements, data.bin_count, m_results, points);
            quantifier.SetCheckToContinue([this] { return m_input.IsConnected() && !m_cancelled; });
            // With 100 points the step is 100 and the single range is 0 to 99. With 250 points it
            // is 12, giving 0 to 12, 12 to 24 and so on up to 240 to 249. More than 100 points
            // divided by 20 gives at least 5, so the loop always advances.
            const int step = points <= kSingleChunkPoints ? kSingleChunkPoints : points / kChunkDivisor;
            const int lastPoint = points - 1;
            int first = 0;
            while (first < lastPoint) {
                // Besides m_cancelled this also tests the input's connection, and the quantifier
                // holds the same test through its callback.
                if (!quantifier.CheckToContinue())
                    break;
                const int last = std::min(first + step, lastPoint);
                if (m_chunkHook)
                    m_chunkHook(first, last);
                quantifier.Quantify(data, {first, last});
                WriteOutputData(computation->elements);
                // The next range starts on the index where this one ended, so neighbouring ranges
                // share their border point.
                first = last;
            }
        } else {
            std::vector<ProfileLine> lines;
            lines.reserve(computation->fastMappingLines.size());
            for (const auto& line : computation->fastMappingLines)
                lines.push_back({line.atomicNumber, line.peak.energy});
            const double begin = DataProcessing::GetSpectrumBeginEnergy(profile.GetMetadata());
            FastMappingProfileQuantifier quantifier(lines, computation->info, computation->fit, computation->elements,
                                                    m_results, points, 5.0, begin);
            if (m_chunkHook)
                m_chunkHook(0, points - 1);
            // An empty profile would otherwise produce the range 0 to -1.
            if (points > 0)
                quantifier.Integrate(data, {0, points - 1});
            WriteOutputData(computation->elements);
        }
    } catch (const std::exception& error) {
        // The state must not stay busy: report the failure and go idle.
        TriggerError(error.what());
    }
    // Leaves at least 500 microseconds between the start of the run and the idle request; a run
    // that took longer does not sleep.
    std::this_thread::sleep_until(start + std::chrono::microseconds(500));
    SetQuantificationStateIdle();
}

// The settings model is changed on the owner's worker, not on the calculating thread. The task
// captures the model's pointer instead of this, so it does not touch the operation.
void ProfileQuantificationOperation::SetQuantificationStateBusy()
{
    m_busy = m_ownerWorker.Schedule(
        [settings = m_settingsModel] { settings->SetQuantificationState(Types::QuantificationState::Busy); });
}

void ProfileQuantificationOperation::SetQuantificationStateIdle()
{
    m_idle = m_ownerWorker.Schedule(
        [settings = m_settingsModel] { settings->SetQuantificationState(Types::QuantificationState::Idle); });
}

void ProfileQuantificationOperation::WriteOutputData(const std::set<int>& elements)
{
    if (!m_input.IsConnected())
        return;
    // The flag is tested again for each element, so a cancelled run stops pushing partway through
    // the set.
    for (int z : elements)
        if (!m_cancelled)
            PushDataToProfileOutput(z);
}

// Wraps the current values of one element in a pattern buffer, together with the profile's
// metadata, and sends both through the element's node. An element without results is skipped
// quietly, whereas a missing node throws, which Compute reports as an error.
void ProfileQuantificationOperation::PushDataToProfileOutput(int atomicNumber)
{
    if (!m_input.IsConnected())
        return;
    const SpectrumProfile& profile = m_input.GetSource().GetSpectrumProfile();
    const MetadataLib::Metadata& record = profile.GetMetadata();
    auto metadata = CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    if (m_results.find(atomicNumber) == m_results.end())
        return;
    // The line's ends are relative to the scan, so the scan size from the metadata is needed to
    // place the points.
    const Imaging::size_2d<int> size{record.Scan.ScanSize.Width, record.Scan.ScanSize.Height};
    auto buffer = CreateIRawPatternAcquisitionBuffer(m_line->GetP1(), m_line->GetP2(), size, atomicNumber, profile.GetSize());
    const auto node = m_inputNodes.find(atomicNumber);
    if (node == m_inputNodes.end())
        throw std::out_of_range(ProfileQuantificationDetail::kMissingKey);
    node->second->PushProfile(buffer, metadata);
}

// Spreads n positions from the start towards the end in steps of the distance divided by n. For a
// width of 200, x from 0.25 to 0.75 and n = 4, the pixel positions are 50, 75, 100 and 125, stored
// as 16383, 24575, 32767 and 40959. The last one lies one step before the end.
std::vector<Imaging::coordinate<std::uint16_t>>
ProfileQuantificationOperation::PointPositions(const Imaging::coordinate<double>& start, const Imaging::coordinate<double>& end,
                                               const Imaging::size_2d<int>& size, int n)
{
    using namespace ProfileQuantificationDetail;
    // A missing scan size counts as 1, which avoids dividing by zero further down and leaves the
    // relative coordinates unchanged.
    const double width = size.width > 0 ? size.width : 1.0;
    const double height = size.height > 0 ? size.height : 1.0;
    // At least one position is produced, even for an empty profile.
    const int count = std::max(n, 1);
    const double x0 = width * start.x, y0 = height * start.y;
    const double stepX = (width * end.x - x0) / count;
    const double stepY = (height * end.y - y0) / count;
    std::vector<Imaging::coordinate<std::uint16_t>> positions(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        positions[static_cast<std::size_t>(k)] = {ClampedFraction((x0 + k * stepX) / width),
                                                  ClampedFraction((y0 + k * stepY) / height)};
    return positions;
}

ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> ProfileQuantificationOperation::CreateIRawPatternAcquisitionBuffer(
    const Imaging::coordinate<double>& start, const Imaging::coordinate<double>& end, const Imaging::size_2d<int>& size,
    int atomicNumber, int points)
{
    const auto positions = PointPositions(start, end, size, points);
    auto factory = CheckedCoCreateInstance<Motifset::IPatternFactory>(Motifset::CLSID_PatternFactory);
    auto list = CheckedCoCreateInstance<Motifset::IPositionsList>(Motifset::CLSID_PositionsList);
    const LONG n = static_cast<LONG>(positions.size());
    // The count has to be set first, since the range requested below covers n entries.
    ThrowIfFailed(list->put_Count(n), "IPositionsList::put_Count");
    ATL::CComPtr<Motifset::IPositionEntries> entries;
    ThrowIfFailed(list->get_Entries(&entries), "IPositionsList::get_Entries");
    BYTE* begin = nullptr;
    BYTE* finish = nullptr;
    ThrowIfFailed(entries->GetRange(0, n, &begin, &finish), "IPositionEntries::GetRange");
    for (LONG k = 0; k < n; ++k) {
        const std::uint16_t entry[3] = {positions[static_cast<std::size_t>(k)].x, positions[static_cast<std::size_t>(k)].y, 1};
        // An entry takes 8 bytes: x, y and the value 1 as 16-bit numbers in bytes 0 to 5, then two
        // single bytes. memcpy avoids assumptions about the alignment of the raw range.
        BYTE* at = begin + 8 * k;
        std::memcpy(at, entry, sizeof(entry));
        at[6] = 1;
        at[7] = 0;
    }
    auto definition = CheckedCoCreateInstance<Motifset::IPatternDefinition>(Motifset::CLSID_PatternDefinition);
    ThrowIfFailed(definition->SetPositions(list, 0, 0, 0, 1), "IPatternDefinition::SetPositions");
    // Kind 2 (floating point) and 32 bits: the pattern library's code of 32-bit float samples.
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    ThrowIfFailed(factory->CreateBuffer(2, 32, definition, &buffer), "IPatternFactory::CreateBuffer");
    auto view = DataProcessing::CreatePatternAcquisitionBuffer(buffer);
    // The caller has already checked that the element has results; at() would throw otherwise.
    const auto& values = m_results.at(atomicNumber);
    float* samples = view->Data<float>();
    if (points > 1) {
        // Bounded by both the buffer and the result list, so a difference in length neither reads
        // nor writes past an end.
        for (int i = 0; i < view->Count() && i < static_cast<int>(values.size()); ++i)
            samples[i] = static_cast<float>(values[static_cast<std::size_t>(i)]);
    } else if (!values.empty() && view->Count() > 0) {
        samples[0] = static_cast<float>(values[0]);
    }
    return buffer;
}

void ProfileQuantificationOperation::HandleElementSelectionChanged(int atomicNumber, bool selected)
{
    if (selected)
        CreateElementalOutput(atomicNumber);
    else
        RemoveElementalOutput(atomicNumber);
}

// Waits for the run to end because it looks up the node map that is changed here. An element that
// already has an output keeps it, so references handed out by GetOutput remain valid, but the
// signal is sent in either case.
void ProfileQuantificationOperation::CreateElementalOutput(int atomicNumber)
{
    m_cancelled = true;
    m_asynchronizer->Wait();
    if (m_outputs.find(atomicNumber) == m_outputs.end()) {
        auto node = DataProcessing::MakeUniqueNode<DataProcessing::ProfileInputNode>();
        auto output = std::make_unique<ProfileOutput>(*this);
        // The source is set before the output enters the map, so listeners of the signal below
        // find it ready to connect.
        static_cast<IPipelineOutput&>(*output).SetSource(node->GetSource(1));
        m_inputNodes[atomicNumber] = std::move(node);
        m_outputs[atomicNumber] = std::move(output);
    }
    m_elementAdded(atomicNumber);
}

void ProfileQuantificationOperation::RemoveElementalOutput(int atomicNumber)
{
    m_cancelled = true;
    m_asynchronizer->Wait();
    // Sent before anything is erased, so listeners can still reach the output through GetOutput
    // and let go of it.
    m_elementRemoved(atomicNumber);
    m_outputs.erase(atomicNumber);
    m_inputNodes.erase(atomicNumber);
    // Selecting the element again later then starts without the old values.
    m_results.erase(atomicNumber);
}

} // namespace Qyr::Oskel::DataModel
