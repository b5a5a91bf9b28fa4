#pragma once
// SpectrumProfileSelectOperation: turns a spectrum profile into single spectra, one per position
// marker placed on the profile's plot. Each marker gets a spectrum output of its own on the output
// bus, fed through a spectrum input blocklet; when the marker moves to another profile point or
// the profile changes, the spectrum at the marker's point is written again, labelled with the
// marker's label. Used on the experiment's worker; handlers run on the thread firing the signal.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/SpectrumInputBlocklet.h"
#include "Operations/TypedOutputs.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class PositionMarker;

class EXPERIMENT_EXPORT SpectrumProfileSelectOperation : public InputOperation
{
public:
    SpectrumProfileSelectOperation(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SpectrumProfileSelectOperation() override;
    SpectrumProfileSelectOperation(const SpectrumProfileSelectOperation&) = delete;
    SpectrumProfileSelectOperation& operator=(const SpectrumProfileSelectOperation&) = delete;

    ISpectraOutput& GetOutputBus() const;

    // std::logic_error when already connected; follows the profile's changes.
    void Connect(ISpectrumProfileOutput& source);
    // Disconnects the input; markers, their outputs and the profile connection stay.
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}

    // Gives the marker a spectrum output (the next id) and writes its spectrum. A marker added
    // again changes nothing and uses no id. std::logic_error while unconnected.
    void AddPositionMarker(PositionMarker* marker);
    // std::out_of_range "invalid map<K, T> key" for an unknown marker.
    void RemovePositionMarker(PositionMarker* marker);
    // Writes the marker's spectrum when its rounded position changed (the first time always).
    void UpdatePointPosition(PositionMarker* marker);
    // Writes every marker's spectrum at its stored position.
    void UpdatePoints();

    // The profile index of a marker position: rounded half away from zero. A NaN, infinite or
    // out-of-int-range position gives OutsideProfile.
    static int ToProfileIndex(double position);
    static constexpr int OutsideProfile = -2147483647 - 1;

private:
    struct SelectedPoint {
        int id = 0;
        int position = -1;
        bool written = false;
        SpectrumOutput* output = nullptr;
        std::unique_ptr<SpectrumInputBlocklet> blocklet;
        fastsignals::scoped_connection positionConnection;
    };

    void WriteSpectrum(PositionMarker* marker, SelectedPoint& point);

    std::unique_ptr<SingleInput<SpectrumProfileSelectOperation, ISpectrumProfileOutput>> m_input;
    std::unique_ptr<SpectraOutput> m_outputBus;
    int m_nextId = 0;
    std::map<PositionMarker*, SelectedPoint> m_points;
    fastsignals::scoped_connection m_profileConnection;
};

} // namespace Qyr::Oskel::DataModel
