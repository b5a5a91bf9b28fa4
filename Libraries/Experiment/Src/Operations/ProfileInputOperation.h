#pragma once
// The two operations that produce the spectrum profile of a line drawn on a spectrum image.
//
// ProfileInputOperation extracts the profile, one summed spectrum per point along the line, from
// the spectrum image of its input through the spectral library's profile mask and extraction. It
// computes once per Connect: the cube is forgotten after the extraction, so later cube changes
// leave the profile as it is until the input is connected again. Built over an existing profile
// it stands at the root of a graph and only exposes that profile.
//
// ProfileSpectralFilterOperation smooths its input's profile along the line with the spectral
// filter kernel of the quantification options, on its own worker "ProfileSpectralFilterThread"
// (a newer run replaces one that has not started), and exposes the filtered profile while the
// options use the filter, else the input's own profile. A finished run exposes its result from
// the experiment's worker, so the output's sinks always hear of a new profile there.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"
#include "Spectra/SpectrumProfile.h"

#include "Threading/ScheduledWork.h"

#include "presenters/QuantificationOptions.h"

#include <fastsignals/signal.h>

#include <memory>
#include <mutex>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class Asynchronizer;
} // namespace Qyr::Oskel::Threading

namespace Qyr::Oskel::DataModel {

class LineProfile;
class SpectrumCube;
class ImageQuantificationSettingsModel;

class EXPERIMENT_EXPORT ProfileInputOperation : public Operation
{
public:
    // Extracts along the line from the spectrum image connected later.
    ProfileInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, LineProfile& line);
    // The root form: exposes the given profile (which must outlive the operation).
    ProfileInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumProfile& profile);
    ~ProfileInputOperation() override;
    ProfileInputOperation(const ProfileInputOperation&) = delete;
    ProfileInputOperation& operator=(const ProfileInputOperation&) = delete;

    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(ISpectrumImageOutput& source);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}
    // std::logic_error "Can not return the source of an unconnected input." when unconnected.
    ISpectrumImageOutput& Source() const;
    ISpectrumProfileOutput& Output() const;
    bool IsRoot() const override { return m_root; }

private:
    void UpdateSpectrumProfile();

    SpectrumProfile m_profile;
    SingleInput<ProfileInputOperation, ISpectrumImageOutput> m_input;
    std::unique_ptr<SpectrumProfileOutput> m_output;
    bool m_root;
    LineProfile* m_line;
    SpectrumCube* m_cube = nullptr;
    fastsignals::scoped_connection m_cubeConnection;
    fastsignals::scoped_connection m_lineConnection;
};

class EXPERIMENT_EXPORT ProfileSpectralFilterOperation : public Operation
{
public:
    // The settings model must outlive the operation.
    ProfileSpectralFilterOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                   const ImageQuantificationSettingsModel& settings);
    // Waits for a running filter run first.
    ~ProfileSpectralFilterOperation() override;
    ProfileSpectralFilterOperation(const ProfileSpectralFilterOperation&) = delete;
    ProfileSpectralFilterOperation& operator=(const ProfileSpectralFilterOperation&) = delete;

    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(ISpectrumProfileOutput& source);
    // Waits for a running filter run, then disconnects; the options no longer reach the
    // operation until the next Connect.
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}
    // Waits until the latest posted filter run has finished.
    void Flush(bool flag) override;
    ISpectrumProfileOutput& Source() const;
    ISpectrumProfileOutput& Output() const;
    // The profile the filter writes into.
    const SpectrumProfile& GetFilteredProfile() const { return m_profile; }

private:
    void SetFilter(const Types::SpectralFilterOptions& options);
    void UseFilter(bool use);
    void RunFilter(const Types::SpectralFilterOptions& options);

    SpectrumProfile m_profile;
    const ImageQuantificationSettingsModel* m_settings;
    SingleInput<ProfileSpectralFilterOperation, ISpectrumProfileOutput> m_input;
    std::unique_ptr<SpectrumProfileOutput> m_output;
    std::unique_ptr<Threading::BackgroundWorker> m_worker;
    std::unique_ptr<Threading::Asynchronizer> m_asynchronizer;
    std::vector<fastsignals::scoped_connection> m_connections;
    std::mutex m_outputMutex;
    // The experiment's worker and the pending exposure of a finished run on it.
    Threading::BackgroundWorker& m_ownerWorker;
    Threading::ScopedScheduledWork m_exposeWork;
};

} // namespace Qyr::Oskel::DataModel
