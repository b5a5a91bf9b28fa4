#include "Operations/CubeSelectOperation.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumStream.h"
#include "SpectrumStreamNodes.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "Strings/StringConversion.h"
#include "conduvia/Conduvia.h"

#include <oleauto.h>

#include <cctype>
#include <limits>
#include <new>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace CubeSelectDetail {

constexpr Chromaline::SpectrumEncoding RebuildEncoding = Chromaline::SpectrumEncoding(1);

std::wstring SelectedKey(const std::string& detectorName)
{
    return L"Detectors[" + Conversion::String::FromUtf8(detectorName) + L"].Selected";
}

// The real and live time of a frame record's first detector when it is an analytical one.
std::pair<double, double> Times(const MetadataLib::Metadata& record)
{
    if (record.Detectors.empty())
        return {0.0, 0.0};
    const auto* detector = dynamic_cast<const MetadataLib::AnalyticalDetector*>(record.Detectors.front().get());
    if (!detector)
        return {0.0, 0.0};
    return {detector->RealTime.value_or(0.0), detector->LiveTime.value_or(0.0)};
}

MetadataLib::Metadata FromCom(::MetadataLib::IMetadata* metadata)
{
    return metadata ? MetadataLib::Com::Conversion::FromComMetadata(metadata) : MetadataLib::Metadata();
}

ATL::CComPtr<::MetadataLib::IMetadata> ToCom(const MetadataLib::Metadata& record)
{
    auto metadata = CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

} // namespace CubeSelectDetail

CubeSelectOperation::CubeSelectOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                         const std::set<std::string>& segmentNames, SpectrumCube& cube)
    : Operation(experiment),
      m_output(std::make_unique<SpectrumImageOutput>(*this)),
      m_sources(std::make_unique<OperationSourceConnections<ISpectrumStreamOutput>>(*this)),
      m_mixNode(std::make_unique<DataProcessing::MixNode>()),
      m_cube(&cube)
{
    m_injectionFilter = CheckedCoCreateInstance<Conduvia::IMetadataInjectionFilter>(Conduvia::CLSID_MetadataInjectionFilter);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_injectionFilter->get_Input(&input));
    ATL::CComPtr<Flumen::IPipelineSource> filterOutput;
    ThrowIfFailed(m_injectionFilter->get_Output(&filterOutput));
    Pipeline::ImagingPipelineSink(input).Connect(*m_mixNode->GetSource(0));
    static_cast<IPipelineOutput&>(*m_output).SetSource(std::make_shared<Pipeline::ImagingPipelineSource>(filterOutput));
    m_output->SetSpectrumCube(m_cube);
    SetAcquisitionMetadata(segmentNames);
}

CubeSelectOperation::~CubeSelectOperation()
{
    m_progress.clear();
    m_mixInputs.Clear();
    m_injectionFilter.Release();
    m_sources.reset();   // the pipeline joins into the mix node go before the node
    m_mixNode.reset();
    m_selectedSegments.clear();
    m_segments.Clear();
    m_output.reset();
}

std::string CubeSelectOperation::DetectorName(const std::set<std::string>& segmentNames)
{
    if (segmentNames.empty())
        throw std::runtime_error("Can't deduce detector name without segments");
    const std::string& first = *segmentNames.begin();
    if (segmentNames.size() == 1)
        return first;
    if (first.empty() || !std::isdigit(static_cast<unsigned char>(first.back())))
        throw std::runtime_error("Selected detector segment doesn't follow segment naming convention");
    return first.substr(0, first.size() - 1);
}

bool CubeSelectOperation::SegmentOfDetector(const std::string& detectorName, Types::EdsSegmentType& segment)
{
    if (detectorName.empty() || !std::isdigit(static_cast<unsigned char>(detectorName.back())))
        return false;
    segment = Types::EdsSegmentType(detectorName.back() - '0');
    return true;
}

SafeArray CubeSelectOperation::ConvertEventStream2SafeArray(std::vector<Event>::const_iterator first,
                                                            std::vector<Event>::const_iterator last)
{
    const auto count = static_cast<ULONG>(std::distance(first, last));
    SafeArray array(VT_UI2, {SAFEARRAYBOUND{count, 0}, SAFEARRAYBOUND{3, 0}});
    LONG index[2] = {0, 0};
    for (auto it = first; it != last; ++it, ++index[0]) {
        std::uint16_t values[3] = {it->x, it->y, it->bin};
        for (index[1] = 0; index[1] < 3; ++index[1])
            ThrowIfFailed(::SafeArrayPutElement(array.get(), index, &values[index[1]]));
    }
    return array;
}

void CubeSelectOperation::SetAcquisitionMetadata(const std::set<std::string>& segmentNames)
{
    if (segmentNames.empty())
        return;
    ThrowIfFailed(m_injectionFilter->put_DetectorName(ATL::CComBSTR(Conversion::String::FromUtf8(DetectorName(segmentNames)).c_str())));
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    ThrowIfFailed(m_injectionFilter->get_Metadata(&metadata));
    ATL::CComPtr<::MetadataLib::ICustomProperties> properties;
    ThrowIfFailed(metadata->get_CustomProperties(&properties));
    for (const auto& name : segmentNames) {
        ATL::CComVariant selected(true);
        ThrowIfFailed(properties->Add(ATL::CComBSTR(CubeSelectDetail::SelectedKey(name).c_str()), selected, nullptr));
    }
}

int CubeSelectOperation::FirstFreeId() const
{
    int id = 0;
    while (m_mixInputs.ContainsRight(id))
        ++id;
    return id;
}

void CubeSelectOperation::Connect(ISpectrumStreamOutput& stream, Types::EdsSegmentType segment, bool selected)
{
    if (m_sources->Contains(stream))
        return;
    // Everything that can be refused is checked before the tables change.
    if (m_segments.ContainsLeft(&stream))
        throw std::runtime_error("Added duplicate keys to the dynamic bimap");
    if (m_segments.ContainsRight(segment))
        throw std::runtime_error("Added duplicate values to the dynamic bimap");
    if (m_mixInputs.Size() >= MaxStreams)
        throw std::length_error("The mix node takes at most six streams");
    const int id = FirstFreeId();
    m_segments.Insert(&stream, segment);
    if (selected)
        m_selectedSegments.insert(segment);
    m_mixInputs.Insert(&stream, id);
    try {
        m_sources->Add(stream, m_mixNode->GetSink(static_cast<std::size_t>(id)));
    } catch (...) {
        m_sources->Remove(stream);
        m_mixInputs.EraseLeft(&stream);
        m_selectedSegments.erase(segment);
        m_segments.EraseLeft(&stream);
        throw;
    }
    m_mixNode->SetFilterFlag(static_cast<int>(segment) != 0);
}

void CubeSelectOperation::Disconnect(ISpectrumStreamOutput& stream)
{
    const int id = m_mixInputs.AtLeft(&stream);
    m_sources->ReleasePipelineConnection(m_mixNode->GetSink(static_cast<std::size_t>(id)));
    m_mixInputs.EraseLeft(&stream);
    const auto segment = m_segments.AtLeft(&stream);
    m_selectedSegments.erase(segment);
    m_segments.EraseLeft(&stream);
    m_sources->Remove(stream);
}

void CubeSelectOperation::Disconnect()
{
    if (m_sources->Empty())
        return;
    for (ISpectrumStreamOutput* stream : m_sources->Sources()) {
        const int id = m_mixInputs.AtLeft(stream);
        m_sources->ReleasePipelineConnection(m_mixNode->GetSink(static_cast<std::size_t>(id)));
    }
    m_mixInputs.Clear();
    m_segments.Clear();
    m_selectedSegments.clear();
    m_sources->RemoveAll();
}

CubeSelectOperation::SegmentSet CubeSelectOperation::GetConnectedSegments() const
{
    SegmentSet segments;
    for (const auto& [stream, segment] : m_segments.Entries())
        segments.insert(segment);
    return segments;
}

CubeSelectOperation::FrameRange CubeSelectOperation::GetFramePositions() const
{
    return m_cube->GetFramePositions();
}

ISpectrumImageOutput& CubeSelectOperation::Output() const
{
    return *m_output;
}

void CubeSelectOperation::UpdateProgress(const ProgressMap& progress)
{
    m_progress = progress;
    static_cast<IOutput&>(*m_output).UpdateProgress(m_progress);
}

void CubeSelectOperation::Flush(bool)
{
    // The mix filter hands what it holds to the metadata-injection filter's queue; the flush
    // returns once that filter has passed it on too, so that the operations flushed after this
    // one (the live cube's quantification) find the whole scan.
    m_mixNode->Wait();
    ThrowIfFailed(m_injectionFilter->Flush());
}

void CubeSelectOperation::SetProgress(double value)
{
    m_progress[Types::ProcessingStep::SelectingEvents] = value;
    static_cast<IOutput&>(*m_output).UpdateProgress(m_progress);
}

SpectrumStream& CubeSelectOperation::StreamOf(Types::EdsSegmentType segment) const
{
    ISpectrumStreamOutput* output = m_segments.AtRight(segment);
    SpectrumStream* stream = output->GetSpectrumStream();
    if (!stream)
        throw std::runtime_error("The stream output of a segment holds no stream");
    return *stream;
}

void CubeSelectOperation::ThrowUnlessEverySegmentHasAStream(const SegmentSet& segments) const
{
    for (auto segment : segments)
        StreamOf(segment);
}

std::uint64_t CubeSelectOperation::GetSafeArraySize(const SegmentSet& segments, unsigned int frame) const
{
    std::uint64_t size = 0;
    for (auto segment : segments)
        size += StreamOf(segment).GetStreamDataSize({frame, frame + 1});
    // The spectral library takes the element count 3n as a LONG.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max()) / 3)
        throw std::runtime_error("Too many EDS events in a frame to fit in a safe-array");
    return size;
}

void CubeSelectOperation::FillSafeArray(SafeArray& array, const SegmentSet& segments, unsigned int frame) const
{
    std::uint32_t row = 0;
    for (auto segment : segments)
        StreamOf(segment).AppendToSafeArrayFromSelectEvents({frame, frame + 1}, array, row);
}

void CubeSelectOperation::AddFrames(Image image, const SegmentSet& segments, const FrameRange& frames,
                                    const Imaging::range<double>& progress)
{
    ApplyFrames(true, std::move(image), segments, frames, progress);
}

void CubeSelectOperation::RemoveFrames(Image image, const SegmentSet& segments, const FrameRange& frames,
                                       const Imaging::range<double>& progress)
{
    ApplyFrames(false, std::move(image), segments, frames, progress);
}

void CubeSelectOperation::ApplyFrames(bool add, Image image, const SegmentSet& segments, const FrameRange& frames,
                                      const Imaging::range<double>& progress)
{
    if (!image || frames.end <= frames.begin)
        return;
    const double span = static_cast<double>(frames.end - frames.begin);
    for (unsigned int frame = frames.begin; frame < frames.end; ++frame) {
        const std::uint64_t n = GetSafeArraySize(segments, frame);
        if (n > 0) {
            SafeArray events(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(n), 0}, SAFEARRAYBOUND{3, 0}});
            if (::SafeArrayGetDim(events.get()) != 2)
                throw std::invalid_argument("SafeArray dimension mismatch");
            FillSafeArray(events, segments, frame);
            const auto count = static_cast<LONG>(3 * n);
            ThrowIfFailed(add ? image->AddEvents(events.get(), count) : image->SubtractEvents(events.get(), count));
        }
        SetProgress(progress.begin + (frame - frames.begin + 1) / span * (progress.end - progress.begin));
    }
}

bool CubeSelectOperation::IsRerenderingCubeMoreEfficient(const FrameRange& frames) const
{
    const FrameRange current = m_cube->GetFramePositions();
    const auto distance = [](unsigned int a, unsigned int b) { return a > b ? a - b : b - a; };
    return frames.end - frames.begin < distance(frames.begin, current.begin) + distance(frames.end, current.end);
}

void CubeSelectOperation::Rebuild(const SegmentSet& segments, const FrameRange& frames)
{
    m_cube->Clear(CubeSelectDetail::RebuildEncoding);
    auto write = m_cube->GetWriteAccess();
    AddFrames(write.get(), segments, {frames.begin, frames.end + 1}, {0.0, 1.0});
}

void CubeSelectOperation::RestoreAfterFailure(const SegmentSet& segments) noexcept
{
    try {
        if (m_cube->HasData())
            Rebuild(segments, m_cube->GetFramePositions());
    } catch (...) {
        // The first error is the one the caller hears of.
    }
}

void CubeSelectOperation::SelectFrames(const FrameRange& frames)
{
    if (frames.begin > frames.end)
        throw std::invalid_argument("The first frame of a selection lies after its last");
    const FrameRange current = m_cube->GetFramePositions();
    if (m_selectedSegments.empty())
        return;
    ThrowUnlessEverySegmentHasAStream(m_selectedSegments);
    SetProgress(0.0);
    try {
        if (IsRerenderingCubeMoreEfficient(frames)) {
            Rebuild(m_selectedSegments, frames);
            m_cube->SetFramePositions(frames);
        } else {
            {
                auto write = m_cube->GetWriteAccess();
                if (frames.begin < current.begin) {
                    AddFrames(write.get(), m_selectedSegments, {frames.begin, current.begin}, {0.0, 1.0});
                    m_cube->SetFramePositions({frames.begin, current.end});
                } else if (current.begin < frames.begin) {
                    RemoveFrames(write.get(), m_selectedSegments, {current.begin, frames.begin}, {0.0, 1.0});
                    m_cube->SetFramePositions({frames.begin, current.end});
                }
            }
            const FrameRange now = m_cube->GetFramePositions();
            auto write = m_cube->GetWriteAccess();
            if (frames.end < now.end) {
                RemoveFrames(write.get(), m_selectedSegments, {frames.end + 1, now.end + 1}, {0.0, 1.0});
                m_cube->SetFramePositions({now.begin, frames.end});
            } else if (now.end < frames.end) {
                AddFrames(write.get(), m_selectedSegments, {now.end + 1, frames.end + 1}, {0.0, 1.0});
                m_cube->SetFramePositions({now.begin, frames.end});
            }
        }
    } catch (...) {
        RestoreAfterFailure(m_selectedSegments);
        throw;
    }
    SetProgress(1.0);
    UpdateCubeMetadata(frames);
    m_cube->Save();
    m_output->SetSpectrumCube(m_cube);
}

void CubeSelectOperation::SelectSegments(const SegmentSet& segments)
{
    SegmentSet added, removed, kept;
    for (auto segment : segments)
        (m_selectedSegments.count(segment) ? kept : added).insert(segment);
    for (auto segment : m_selectedSegments)
        if (!segments.count(segment))
            removed.insert(segment);
    if (added.empty() && removed.empty())
        return;
    ThrowUnlessEverySegmentHasAStream(segments);
    const FrameRange current = m_cube->GetFramePositions();
    const FrameRange frames{current.begin, current.end + 1};
    SetProgress(0.0);
    try {
        if (removed.size() > kept.size()) {
            if (m_cube->HasData()) {
                m_cube->Clear(CubeSelectDetail::RebuildEncoding);
                auto write = m_cube->GetWriteAccess();
                AddFrames(write.get(), segments, frames, {0.0, 1.0});
            }
        } else {
            const double split =
                static_cast<double>(removed.size()) / static_cast<double>(removed.size() + added.size());
            auto write = m_cube->GetWriteAccess();
            RemoveFrames(write.get(), removed, frames, {0.0, split});
            AddFrames(write.get(), added, frames, {split, 1.0});
        }
    } catch (...) {
        RestoreAfterFailure(m_selectedSegments);
        throw;
    }
    m_selectedSegments = segments;
    if (m_cube->HasData()) {
        UpdateMetadataSegmentSelection();
        m_cube->Save();
        m_output->SetSpectrumCube(m_cube);
    }
}

void CubeSelectOperation::UpdateCubeMetadata(const FrameRange& frames)
{
    // Without a selected segment there is no stream to take the times from: nothing changes.
    if (m_selectedSegments.empty())
        return;
    SpectrumStream& stream = StreamOf(*m_selectedSegments.begin());
    if (stream.GetMetadataFrameCount() < frames.end)
        return;
    const auto start = frames.begin > 0 ? CubeSelectDetail::Times(stream.ReadFrameMetadata(frames.begin - 1))
                                        : std::pair<double, double>{0.0, 0.0};
    const auto end = CubeSelectDetail::Times(stream.ReadFrameMetadata(frames.end));
    auto record = CubeSelectDetail::FromCom(m_cube->GetMetadata());
    for (auto& detector : record.Detectors)
        if (auto* analytical = dynamic_cast<MetadataLib::AnalyticalDetector*>(detector.get())) {
            analytical->RealTime = end.first - start.first;
            analytical->LiveTime = end.second - start.second;
        }
    m_cube->FixMetadata(CubeSelectDetail::ToCom(record));
}

void CubeSelectOperation::UpdateMetadataSegmentSelection()
{
    auto write = m_cube->GetWriteAccess();
    auto record = CubeSelectDetail::FromCom(m_cube->GetMetadata());
    std::set<std::string> selectedNames;
    for (auto& detector : record.Detectors) {
        auto* analytical = dynamic_cast<MetadataLib::AnalyticalDetector*>(detector.get());
        Types::EdsSegmentType segment{};
        if (!analytical || !SegmentOfDetector(analytical->DetectorName, segment))
            continue;   // a name that does not end in a digit is no segment
        const bool selected = m_selectedSegments.count(segment) != 0;
        record.CustomProperties[CubeSelectDetail::SelectedKey(analytical->DetectorName)] = selected;
        if (selected)
            selectedNames.insert(analytical->DetectorName);
    }
    if (!selectedNames.empty())
        record.BinaryResult.Detector = DetectorName(selectedNames);
    m_cube->FixMetadata(CubeSelectDetail::ToCom(record));
}

} // namespace Qyr::Oskel::DataModel
