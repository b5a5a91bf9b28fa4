/*
 * Extracts one spectrum per point of a line from a spectrum image, then smooths that profile along
 * the line when asked to. The first class computes within its own Connect call and notifies its
 * output. The second posts filter runs to a private worker; a run reads the input's profile, fills
 * m_profile and schedules the exposure on the owner's worker. Both hand the input's pipeline
 * source on to their output. Runs use the input and the output, so teardown waits for them before
 * releasing either.
 */
#include "Operations/ProfileInputOperation.h"

#include "Operations/SpectralFilterOperation.h"
#include "Profiles/Profiles.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/ComSpectrumImageView.h"
#include "Spectra/SpectrumCube.h"

#include "BrixLib/Reduction.h"
#include "MetadataCom/MetadataConversion.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"
#include "thread/ThreadPool.h"

#include "chromaline/Chromaline.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace Qyr::Oskel::DataModel {

// ---- ProfileInputOperation ----------------------------------------------------------------------

ProfileInputOperation::ProfileInputOperation(Experiment& experiment, Threading::BackgroundWorker&, LineProfile& line)
    : Operation(experiment)
    , m_profile(experiment)
    , m_input(*this)
    , m_output(std::make_unique<SpectrumProfileOutput>(*this, m_profile))
    , m_root(false)
    , m_line(&line)
{
}

// With m_line null, UpdateSpectrumProfile returns at once, and the output refers to the caller's
// profile while m_profile stays unused.
ProfileInputOperation::ProfileInputOperation(Experiment& experiment, Threading::BackgroundWorker&, SpectrumProfile& profile)
    : Operation(experiment)
    , m_profile(experiment)
    , m_input(*this)
    , m_output(std::make_unique<SpectrumProfileOutput>(*this, profile))
    , m_root(true)
    , m_line(nullptr)
{
}

ProfileInputOperation::~ProfileInputOperation()
{
    // The subscriptions end first, so a cube change cannot start an extraction while input and
    // output are being taken down.
    m_lineConnection.disconnect();
    m_cubeConnection.disconnect();
    m_input.Disconnect();
    m_output.reset();
}

void ProfileInputOperation::Connect(ISpectrumImageOutput& source)
{
    SpectrumCube* cube = source.GetSpectrumCube();
    // Checked before a member changes, so a refused call leaves the existing connection and m_cube
    // as they were.
    m_input.ThrowIfConnected();
    m_cube = cube;
    m_input.Connect(source);
    m_output->SetSource(static_cast<IPipelineOutput&>(source).GetSource());
    m_cubeConnection = source.ConnectSpectrumCubeChanged([this](SpectrumCube*) { UpdateSpectrumProfile(); });
    UpdateSpectrumProfile();
}

void ProfileInputOperation::Disconnect()
{
    m_output->ResetSource();
    if (m_input.IsConnected()) {
        m_cubeConnection.disconnect();
        m_input.Disconnect();
        m_cube = nullptr;
    }
}

ISpectrumImageOutput& ProfileInputOperation::Source() const
{
    return m_input.GetSource();
}

ISpectrumProfileOutput& ProfileInputOperation::Output() const
{
    return *m_output;
}

// The mask turns the line's two ends and its width into the sample points within the cube's size;
// their number becomes the length of the profile.
void ProfileInputOperation::UpdateSpectrumProfile()
{
    if (!m_cube || !m_line)
        return;
    Imaging::Brix::SpectrumProfileMask mask(m_cube->GetSize());
    const auto& result = mask.compute({m_line->GetP1(), m_line->GetP2()}, m_line->GetWidth());

    Imaging::Brix::ComCompressedSpectrumImageView view;
    {
        // While a scan fills the cube the profile shows what it holds so far; the scan goes on.
        auto access = m_cube->GetSnapshotReadAccess();
        // Thrown before m_profile is resized, so a cube without data leaves the earlier profile
        // contents in place.
        if (!access.get())
            throw std::runtime_error("No data");
        view.Attach(access.get());
        access.Release();
    }
    // hardware_concurrency may return 0 when the count is unknown; the pool then still gets one
    // thread.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    auto pool = std::make_unique<Imaging::Thread::MultiThreadedPool>(static_cast<int>(threads));

    // Must come before the extraction, which writes straight into the storage that GetData hands
    // out.
    m_profile.Resize(view.GetBinCount(), result.points);
    if (auto metadata = m_cube->GetMetadata())
        m_profile.SetMetadata(MetadataLib::Com::Conversion::FromComMetadata(metadata));
    else
        m_profile.SetMetadata(MetadataLib::Metadata{});
    Imaging::Brix::SpectrumProfile(pool.get(), view, result, m_profile.GetData());

    // Sent last, so listeners find size, metadata and spectra already belonging together.
    m_profile.NotifySpectrumProfileDataChanged(m_output.get());
    m_cube = nullptr;
    pool.reset();
}

// ---- ProfileSpectralFilterOperation -------------------------------------------------------------

ProfileSpectralFilterOperation::ProfileSpectralFilterOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                               const ImageQuantificationSettingsModel& settings)
    : Operation(experiment)
    , m_profile(experiment)
    , m_settings(&settings)
    , m_input(*this)
    , m_output(std::make_unique<SpectrumProfileOutput>(*this, m_profile))
    , m_worker(std::make_unique<Threading::BackgroundWorker>("ProfileSpectralFilterThread",
                                                              Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                                              Threading::BackgroundWorker::NO_COM_INITIALIZATION))
    , m_asynchronizer(std::make_unique<Threading::Asynchronizer>(*m_worker))
    , m_ownerWorker(worker)
{
}

ProfileSpectralFilterOperation::~ProfileSpectralFilterOperation()
{
    // A run uses the input, the profile and the output, and assigns m_exposeWork when it finishes.
    // Waiting first means the handle emptied next is not filled again by that run.
    m_asynchronizer->Wait();
    m_exposeWork = Threading::ScopedScheduledWork();
    // The option callbacks post to the asynchronizer, so they have to be gone before it is.
    m_connections.clear();
    m_asynchronizer.reset();
    m_worker.reset();
    m_input.Disconnect();
    m_output.reset();
}

void ProfileSpectralFilterOperation::Connect(ISpectrumProfileOutput& source)
{
    m_input.ThrowIfConnected();
    m_input.Connect(source);
    m_output->SetSource(static_cast<IPipelineOutput&>(source).GetSource());
    const SpectrumProfile& profile = source.GetSpectrumProfile();
    // The filter writes into m_profile in place, so it needs the input's shape before the first
    // run is posted.
    m_profile.Resize(profile.GetBinCount(), profile.GetSize());
    m_profile.SetMetadata(profile.GetMetadata());
    auto& options = m_settings->GetQuantificationOptionsModel();
    // The signals connected below report later changes only, so the present options are applied by
    // hand here.
    SetFilter(options.GetSpectralFilterOptions());
    UseFilter(options.IsSpectralFilterUsed());
    m_connections.emplace_back(options.ConnectUsingSpectralFilterChanged([this](const bool& use) { UseFilter(use); }));
    m_connections.emplace_back(options.ConnectSpectralFilterOptionsChanged(
        [this](const Types::SpectralFilterOptions& filter) { SetFilter(filter); }));
}

void ProfileSpectralFilterOperation::Disconnect()
{
    m_asynchronizer->Wait();
    m_exposeWork = Threading::ScopedScheduledWork();
    // The options follow the connected source only: left connected, switching the filter off
    // would ask an unconnected input for its profile, and a new Connect would add a second set.
    m_connections.clear();
    m_output->ResetSource();
    if (m_input.IsConnected())
        m_input.Disconnect();
}

void ProfileSpectralFilterOperation::Flush(bool)
{
    // Covers the filter run alone; the exposure it schedules on the owner's worker may still be
    // pending on return.
    m_asynchronizer->Wait();
}

ISpectrumProfileOutput& ProfileSpectralFilterOperation::Source() const
{
    return m_input.GetSource();
}

ISpectrumProfileOutput& ProfileSpectralFilterOperation::Output() const
{
    return *m_output;
}

void ProfileSpectralFilterOperation::SetFilter(const Types::SpectralFilterOptions& options)
{
    // The options are captured by value because the run starts later, when the caller's reference
    // may be gone.
    m_asynchronizer->Post([this, options] { RunFilter(options); });
}

// Switching the filter off needs a connected input, whose own profile is then shown. The lock
// keeps this switch apart from the exposure that follows a run.
void ProfileSpectralFilterOperation::UseFilter(bool use)
{
    std::lock_guard lock(m_outputMutex);
    if (use)
        m_output->SetSpectrumProfile(m_profile);
    else
        m_output->SetSpectrumProfile(m_input.GetSource().GetSpectrumProfile());
}

void ProfileSpectralFilterOperation::RunFilter(const Types::SpectralFilterOptions& options)
{
    if (!m_input.IsConnected())
        return;
    try {
        const auto& source = m_input.GetSource().GetSpectrumProfile().GetData();
        const auto kernel = SpectralFilterOperation::GetKernel(options);
        Imaging::Brix::SpatialConvolveSpectrumProfileData(source, kernel, m_profile.GetData());
        // The sinks (a profile quantification reading its settings models) hear of the new
        // profile on the experiment's worker, like of every other change.
        m_exposeWork = m_ownerWorker.Schedule([this] {
            // Input and options may have changed between the end of the run and this call. If the
            // filter was switched off meanwhile, the output keeps showing the input's profile.
            if (!m_input.IsConnected() || !m_settings->GetQuantificationOptionsModel().IsSpectralFilterUsed())
                return;
            std::lock_guard lock(m_outputMutex);
            m_output->SetSpectrumProfile(m_profile);
        });
    } catch (const std::exception& error) {
        // A failure before the exposure is scheduled leaves the output on the profile it already
        // showed.
        TriggerError(error.what());
    }
}

} // namespace Qyr::Oskel::DataModel
