#pragma once
// CubeSelectOperation: keeps the spectrum cube of an EDS spectrum-imaging acquisition in step with
// a selection of frames and detector segments. During acquisition the segments' event streams run
// through a mix node and a metadata-injection filter into the output's pipeline source; afterwards
// a new frame range or segment set adds or subtracts only the events of the frames and segments
// that change (or rebuilds the cube when that touches fewer frames), updates the cube's metadata
// and announces the cube to the output's sinks.

#include "ExperimentExport.h"
#include "Operations/DynamicBimap.h"
#include "Operations/Operation.h"
#include "Operations/SourceSet.h"
#include "Operations/TypedOutputs.h"
#include "Spectra/EdsEventStream.h"
#include "Spectra/SafeArray.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/EdsSegmentType.h"
#include "chromaline/Chromaline.h"

#include <atlbase.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Conduvia {
struct IMetadataInjectionFilter;
}

namespace Qyr::Oskel::DataProcessing {
class MixNode;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class SpectrumCube;
class SpectrumStream;

class EXPERIMENT_EXPORT CubeSelectOperation : public Operation
{
public:
    using SegmentSet = std::set<Types::EdsSegmentType>;
    using FrameRange = Imaging::range<unsigned int>;

    // The mix node merges at most this many streams.
    static constexpr std::size_t MaxStreams = 6;

    // `segmentNames` are the detector-segment names of the acquisition (may be empty).
    CubeSelectOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                        const std::set<std::string>& segmentNames, SpectrumCube& cube);
    ~CubeSelectOperation() override;
    CubeSelectOperation(const CubeSelectOperation&) = delete;
    CubeSelectOperation& operator=(const CubeSelectOperation&) = delete;

    // A stream already connected changes nothing. Refused before any change: a segment already
    // present ("Added duplicate values to the dynamic bimap") and a seventh stream
    // (std::length_error "The mix node takes at most six streams").
    void Connect(ISpectrumStreamOutput& stream, Types::EdsSegmentType segment, bool selected);
    // std::out_of_range "Failed to find left_type value" for a stream that is not connected.
    void Disconnect(ISpectrumStreamOutput& stream);
    void Disconnect() override;

    // Frames [first, last], both included. std::invalid_argument when first lies after last.
    // Nothing when no segment is selected. A failing add or subtract leaves the cube rebuilt for
    // the frame range it records; the error reaches the caller.
    void SelectFrames(const FrameRange& frames);
    // std::out_of_range "Failed to find right_type value" (nothing changed) for a segment without
    // a stream. A failing add or subtract leaves the cube rebuilt from the segments still
    // selected; the error reaches the caller.
    void SelectSegments(const SegmentSet& segments);
    FrameRange GetFramePositions() const;
    SegmentSet GetSelectedSegments() const { return m_selectedSegments; }
    SegmentSet GetConnectedSegments() const;
    // The acquisition times of the cube's metadata for the frames [first, last]. Nothing when no
    // segment is selected.
    void UpdateCubeMetadata(const FrameRange& frames);

    ISpectrumImageOutput& Output() const;
    void UpdateProgress(const ProgressMap& progress) override;
    // Returns once every frame the streams sent before the call has left the output.
    void Flush(bool flag) override;

    // The detector name of a set of segment names: the only name, or the first name (sorted)
    // without its last character, which must be a digit.
    static std::string DetectorName(const std::set<std::string>& segmentNames);
    // The segment a detector name stands for: its last character as a digit; false when the name
    // does not end in one.
    static bool SegmentOfDetector(const std::string& detectorName, Types::EdsSegmentType& segment);
    // A two-dimensional n x 3 VT_UI2 array of x, y, bin from the events in order.
    using Event = ::Qyr::Oskel::SpectrumStream::EdsEventStreamIterator::xyBin;
    static SafeArray ConvertEventStream2SafeArray(std::vector<Event>::const_iterator first,
                                                  std::vector<Event>::const_iterator last);

private:
    using Image = ATL::CComPtr<Chromaline::ICompressedSpectrumImage>;

    void AddFrames(Image image, const SegmentSet& segments, const FrameRange& frames, const Imaging::range<double>& progress);
    void RemoveFrames(Image image, const SegmentSet& segments, const FrameRange& frames,
                      const Imaging::range<double>& progress);
    void ApplyFrames(bool add, Image image, const SegmentSet& segments, const FrameRange& frames,
                     const Imaging::range<double>& progress);
    void FillSafeArray(SafeArray& array, const SegmentSet& segments, unsigned int frame) const;
    std::uint64_t GetSafeArraySize(const SegmentSet& segments, unsigned int frame) const;
    bool IsRerenderingCubeMoreEfficient(const FrameRange& frames) const;
    // Clears the cube and adds the frames [first, last] of the segments.
    void Rebuild(const SegmentSet& segments, const FrameRange& frames);
    // After a failed step: the cube is rebuilt from the range and segments it records, so content
    // and record agree again. A second failure is swallowed: the first error is the one reported.
    void RestoreAfterFailure(const SegmentSet& segments) noexcept;
    int FirstFreeId() const;
    void SetProgress(double value);
    void SetAcquisitionMetadata(const std::set<std::string>& segmentNames);
    void UpdateMetadataSegmentSelection();
    SpectrumStream& StreamOf(Types::EdsSegmentType segment) const;
    void ThrowUnlessEverySegmentHasAStream(const SegmentSet& segments) const;

    std::unique_ptr<SpectrumImageOutput> m_output;
    std::unique_ptr<OperationSourceConnections<ISpectrumStreamOutput>> m_sources;
    DynamicBimap<ISpectrumStreamOutput*, Types::EdsSegmentType> m_segments;
    SegmentSet m_selectedSegments;
    std::unique_ptr<DataProcessing::MixNode> m_mixNode;
    ATL::CComPtr<Conduvia::IMetadataInjectionFilter> m_injectionFilter;
    DynamicBimap<ISpectrumStreamOutput*, int> m_mixInputs;
    SpectrumCube* m_cube;
    ProgressMap m_progress;
};

} // namespace Qyr::Oskel::DataModel
