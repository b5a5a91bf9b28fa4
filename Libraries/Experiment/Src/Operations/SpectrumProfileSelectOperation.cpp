/*
 * Keeps one spectrum output per position marker filled with the profile's spectrum at that
 * marker's point. A marker's move and a change of the connected profile arrive as signals, and
 * both end in WriteSpectrum, which picks the spectrum and hands it to the marker's blocklet, the
 * pipeline source behind its output. The map entry ties a marker's id, output, blocklet and move
 * connection together. A profile must be connected before a marker is added.
 */
#include "Operations/SpectrumProfileSelectOperation.h"

#include "Markers/Markers.h"
#include "Overlays/MarkerOverlays.h"
#include "Spectra/SpectrumProfile.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

SpectrumProfileSelectOperation::SpectrumProfileSelectOperation(Experiment& experiment, Threading::BackgroundWorker&)
    : InputOperation(experiment),
      m_input(std::make_unique<SingleInput<SpectrumProfileSelectOperation, ISpectrumProfileOutput>>(*this)),
      m_outputBus(std::make_unique<SpectraOutput>(experiment, *this))
{
}

SpectrumProfileSelectOperation::~SpectrumProfileSelectOperation() = default;

ISpectraOutput& SpectrumProfileSelectOperation::GetOutputBus() const
{
    return *m_outputBus;
}

void SpectrumProfileSelectOperation::Connect(ISpectrumProfileOutput& source)
{
    m_input->ThrowIfConnected();
    m_input->Connect(source);
    m_profileConnection = source.ConnectSpectrumProfileChanged([this](SpectrumProfile&) { UpdatePoints(); });
}

void SpectrumProfileSelectOperation::Disconnect()
{
    m_input->Disconnect();
}

int SpectrumProfileSelectOperation::ToProfileIndex(double position)
{
    const double rounded = std::round(position);   // half away from zero
    // The range is checked on the double, because casting a NaN or an out-of-range double to int
    // is undefined. For example 2.5 gives 3, -0.5 gives -1 and 1e12 gives OutsideProfile.
    if (!std::isfinite(rounded) || rounded <= static_cast<double>(std::numeric_limits<int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int>::max()))
        return OutsideProfile;
    return static_cast<int>(rounded);
}

void SpectrumProfileSelectOperation::AddPositionMarker(PositionMarker* marker)
{
    if (!marker)
        throw std::invalid_argument("SpectrumProfileSelectOperation: null position marker");
    if (m_points.count(marker) != 0)
        return;   // each marker has one output; a second add uses no id
    fastsignals::scoped_connection connection =
        marker->ConnectOnPositionChanged([this](PositionMarker* const& moved) { UpdatePointPosition(moved); });
    // GetSource throws while unconnected, so it runs before anything is added: the scoped
    // connection then drops itself, and no output, id or map entry is left.
    const int bins = m_input->GetSource().GetSpectrumProfile().GetBinCount();
    auto blocklet = std::make_unique<SpectrumInputBlocklet>();
    SpectrumOutput& output = m_outputBus->AddOutput(m_nextId, bins, blocklet->GetSource());
    SelectedPoint point;
    point.id = m_nextId;
    point.output = &output;
    point.blocklet = std::move(blocklet);
    point.positionConnection = std::move(connection);
    m_points.emplace(marker, std::move(point));
    ++m_nextId;
    // Needs the map entry made above, since it looks the marker up there.
    UpdatePointPosition(marker);
}

void SpectrumProfileSelectOperation::RemovePositionMarker(PositionMarker* marker)
{
    auto found = m_points.find(marker);
    if (found == m_points.end())
        throw std::out_of_range("invalid map<K, T> key");
    // The output goes first, as its id and pointer are read from the entry; erasing the entry then
    // frees the blocklet and drops the move connection.
    m_outputBus->RemoveOutput(found->second.id, *found->second.output);
    m_points.erase(found);
}

void SpectrumProfileSelectOperation::UpdatePointPosition(PositionMarker* marker)
{
    auto found = m_points.find(marker);
    if (found == m_points.end())
        throw std::out_of_range("invalid map<K, T> key");
    const int position = ToProfileIndex(marker->GetPositionMarker()->GetPosition());
    SelectedPoint& point = found->second;
    // Without the written flag, a new marker at index -1, the initial position, would never get
    // its empty spectrum.
    if (point.written && position == point.position)
        return;
    point.position = position;
    m_input->GetSource();   // unconnected: std::logic_error, with the new position kept
    WriteSpectrum(marker, point);
}

void SpectrumProfileSelectOperation::UpdatePoints()
{
    m_input->GetSource();
    for (auto& [marker, point] : m_points)
        WriteSpectrum(marker, point);
}

void SpectrumProfileSelectOperation::WriteSpectrum(PositionMarker* marker, SelectedPoint& point)
{
    const SpectrumProfile& profile = m_input->GetSource().GetSpectrumProfile();
    const int p = point.position;
    // A point outside the profile is still written, with the empty spectrum, so the output does
    // not go on showing the marker's previous point.
    const Imaging::Spectrum::spectrum_ref spectrum =
        (p >= 0 && p < profile.GetSize()) ? profile.GetSpectrum(p) : profile.GetEmptySpectrum();
    MetadataLib::Metadata metadata = profile.GetMetadata();
    metadata.CustomProperties.emplace(L"Lumivo.Plot.Label", marker->GetPositionMarker()->GetLabel());
    point.blocklet->WriteData(spectrum, metadata);
    point.written = true;
}

} // namespace Qyr::Oskel::DataModel
