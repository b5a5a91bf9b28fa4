/*
 * Turns each image arriving through a COM data-access filter into a radial profile, with the work
 * spread over three threads. The filter's event stores image and metadata under m_mutex, then
 * posts to the experiment's worker, where the arc is read or reset. UpdateProfile snapshots arc,
 * metadata and pixels there and gives them to the calculation worker, which posts the finished
 * pattern buffer back for the node. Centring on a diffraction pattern takes the same route, with a
 * generation number that tells whether the image changed during the search. m_stopping ends
 * pending calculations early, and the shared liveness record keeps posted functions from touching
 * a destroyed operation.
 */
#include "Operations/RadialProfileOperation.h"

#include "CheckedCoCreateInstance.h"
#include "Imaging/DiffractionPatternCenter.h"
#include "Imaging/RadialIntensityProfile.h"
#include "InputNodes.h"
#include "Operations/ComplexConversion.h"
#include "Operations/CopyImage.h"
#include "Operations/FloatImage.h"
#include "Overlays/RadialProfileOverlay.h"
#include "Pipeline/ComValueConversions.h"
#include "Pipeline/PipelineEnds.h"
#include "Profiles/Profiles.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"
#include "motifset/Motifset.h"
#include "strainex/NumericFilters.h"

#include <boost/current_function.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace RadialProfileOperationDetail {

// Largest difference per coordinate at which the arc's two points still count as the same point,
// which makes the next image reset the arc.
constexpr double ArcTolerance = 2.220446049250313e-16;

// A relative position as the positions list holds it: times 65535, truncated, kept within the
// 16 bits (an arc may reach beyond the image).
std::uint16_t PositionFraction(double relative)
{
    // For example, 0.5 gives 32767.5 and is stored as 32767, while 1.0 gives exactly 65535.
    const double scaled = relative * 65535.0;
    // Written as a negated comparison so that NaN also ends up as 0; the cast below is undefined
    // for NaN and for values outside the 16 bits.
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(scaled);
}

// The bins of the radial profile of an image with this record: one per pixel of radius on square
// or uncalibrated pixels (the record unchanged); on pixels that are not square, one per length of
// the shorter side, each pixel's distance measured with both sides. The profile's record then
// gives that length as its pixel size, along x and y (a profile's length, in the unit of that
// side), which is what its plot's axis and exports count its samples in.
Imaging::size_2d<float> ProfileBins(Qyr::MetadataLib::Metadata& record)
{
    // A reference, so the changes below land in the caller's record.
    auto& result = record.BinaryResult;
    if (!result.PixelSize)
        return {1.0f, 1.0f};
    // The sizes are copied out here, so they keep their old values for the division at the end,
    // after PixelSize has been overwritten.
    const auto [px, py] = *result.PixelSize;
    // Zero, negative, NaN or infinite sizes count as uncalibrated. They would otherwise make the
    // quotients below meaningless.
    if (!(px > 0.0) || !(py > 0.0) || !std::isfinite(px) || !std::isfinite(py) || px == py)
        return {1.0f, 1.0f};
    // With px = 2 and py = 3 the bin is 2, the y unit is taken from x, the recorded size becomes
    // (2, 2) and the result is (1, 1.5): one step in y covers one and a half bins.
    const double bin = std::min(px, py);
    // The comparison is exact because bin is a copy of one of the two sizes, and equal sizes have
    // already returned.
    if (bin == py) {
        result.PixelSizeXUnit = result.PixelSizeYUnit;
        result.PixelSizeXUnitPrefixPower = result.PixelSizeYUnitPrefixPower;
    } else {
        result.PixelSizeYUnit = result.PixelSizeXUnit;
        result.PixelSizeYUnitPrefixPower = result.PixelSizeXUnitPrefixPower;
    }
    result.PixelSize = std::pair{bin, bin};
    return {float(px / bin), float(py / bin)};
}

ATL::CComPtr<::MetadataLib::IMetadata> ToComMetadataObject(const Qyr::MetadataLib::Metadata& record)
{
    auto object = CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, object);
    return object;
}

// Returns null when the filter holds no metadata, so callers must allow for that; an object that
// lacks the IMetadata interface is an error instead.
ATL::CComPtr<::MetadataLib::IMetadata> CurrentMetadataObject(Conduvia::IDataAccessFilter* filter)
{
    ATL::CComPtr<IUnknown> object;
    ThrowIfFailed(filter->get_Metadata(&object), "IDataAccessFilter::get_Metadata");
    if (!object)
        return nullptr;
    ATL::CComQIPtr<::MetadataLib::IMetadata> metadata(object);
    if (!metadata)
        throw HResultException(E_NOINTERFACE, "IMetadata");
    return ATL::CComPtr<::MetadataLib::IMetadata>(metadata);
}

} // namespace RadialProfileOperationDetail

// The operation keeps references to the worker, the overlay and the overlay's arc, so these must
// outlive it. The input filter and its sink are created here, before any source can be connected.
RadialProfileOperation::RadialProfileOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               RadialProfileOverlay& overlay)
    : Operation(experiment), m_input(std::make_unique<SingleInput<RadialProfileOperation, IImageOutput>>(*this)),
      m_output(std::make_unique<ProfileOutput>(*this)), m_arc(overlay.GetArc()), m_overlay(overlay), m_worker(worker)
{
    m_arcConnection = m_arc.ConnectRadialProfileDataChangedSignal([this] { OnArcDataChanged(); });
    m_centerOnImageConnection = m_overlay.ConnectCenterOnImageRequestSignal([this] { OnCenterOnImageRequested(); });
    m_centerOnPatternConnection =
        m_overlay.ConnectCenterOnDiffractionPatternRequestSignal([this] { OnCenterOnDiffractionPatternRequested(); });
    m_node = DataProcessing::MakeUniqueNode<DataProcessing::ProfileInputNode>();
    m_filter = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    m_calculationWorker = std::make_unique<Threading::BackgroundWorker>(
        "DiffractionPatternCalculationWorkerThread", Threading::BackgroundWorker::NO_WARNING_HANDLER,
        Threading::BackgroundWorker::NO_COM_INITIALIZATION);
    // The asynchronizer runs its jobs on the calculation worker, so the worker has to exist first
    // and be destroyed last.
    m_asynchronizer = std::make_unique<Threading::Asynchronizer>(*m_calculationWorker);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IDataAccessFilter::get_Input");
    m_inputSink = std::make_shared<Pipeline::ImagingPipelineSink>(input);
    // The handler is registered before Advise, so that no event can arrive without one.
    m_events.RegisterHandler(6, &RadialProfileOperation::OnImageRegionEvent);
    m_events.Advise(m_filter);
    static_cast<IProfileOutput&>(*m_output).SetSource(m_node->GetSource(1));
}

RadialProfileOperation::~RadialProfileOperation()
{
    {
        // PostToExperiment holds this mutex while a posted function runs. Taking it here therefore
        // waits for a function already running, and those that start later find alive false and
        // return.
        std::lock_guard lock(m_liveness->mutex);
        m_liveness->alive = false;
    }
    // Raised before the wait, so that a queued job returns at its first check and UpdateProfile
    // posts no new ones.
    m_stopping = true;
    m_events.Unadvise();
    // The jobs capture a bare this pointer and use the mutex, the node and the worker, so they
    // must have ended before members are taken down.
    m_asynchronizer->Wait();
    m_asynchronizer.reset();
    m_calculationWorker.reset();
    m_inputSink.reset();
    m_conversionFilter.Release();
    m_filter.Release();
    m_node.reset();
    m_image = {};
    m_centerOnPatternConnection.disconnect();
    m_centerOnImageConnection.disconnect();
    m_arcConnection.disconnect();
    m_output.reset();
    m_input.reset();
}

void RadialProfileOperation::Connect(IImageOutput& source)
{
    m_input->ThrowIfConnected();
    // The source is given whichever sink m_inputSink holds at this moment: the data-access
    // filter's, or the conversion filter's once InitComplexConversion has run.
    m_input->Connect(source, m_inputSink);
}

void RadialProfileOperation::Stop()
{
    // The flag goes up first, so the wait lasts no longer than the job needs to reach its next
    // check.
    m_stopping = true;
    m_asynchronizer->Wait();
}

void RadialProfileOperation::Disconnect()
{
    Stop();
    m_input->Disconnect();
}

void RadialProfileOperation::Abort()
{
    Stop();
}

void RadialProfileOperation::WaitForCalculation()
{
    m_asynchronizer->Wait();
}

IImageOutput& RadialProfileOperation::Source() const
{
    return m_input->GetSource();
}

IProfileOutput& RadialProfileOperation::Output() const
{
    return *m_output;
}

RadialProfile& RadialProfileOperation::GetArc() const
{
    return m_arc;
}

std::optional<Imaging::coordinate<double>> RadialProfileOperation::GetPatternCenter() const
{
    // The calculation worker writes the centre and the image event clears it, so a copy is taken
    // under the lock.
    std::lock_guard lock(m_mutex);
    return m_patternCenter;
}

void RadialProfileOperation::OnImageRegionEvent(LONG frame, IDispatch* region, VARIANT_BOOL endOfFrame,
                                                VARIANT_BOOL repeated)
{
    // A region that is null or not an IRectangleInt becomes an empty rectangle. This does no harm,
    // because OnImageDataChanged ignores its arguments and fetches the whole image from the
    // filter.
    ATL::CComQIPtr<QyrComTypesLib::IRectangleInt> rectangle(region);
    const Imaging::rectangle<int> area = rectangle ? Pipeline::FromComRectangleInt(rectangle) : Imaging::rectangle<int>{};
    OnImageDataChanged(frame, area, endOfFrame != VARIANT_FALSE, repeated != VARIANT_FALSE);
}

void RadialProfileOperation::OnImageDataChanged(long, const Imaging::rectangle<int>&, bool, bool)
{
    using namespace RadialProfileOperationDetail;
    if (!m_input->IsConnected())
        return;
    // The size of the image about to be replaced, kept for the posted function, which resets the
    // arc when the size differs.
    Imaging::size_2d<int> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = {m_image.width, m_image.height};
    }
    // Done at the first image only, so that the node has a profile to pass on before the first
    // calculation ends.
    if (!m_initialised) {
        InitWithEmptyProfile();
        m_initialised = true;
    }
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ThrowIfFailed(m_filter->get_Image(&image), "IDataAccessFilter::get_Image");
    Imaging::size_2d<int> current;
    {
        // Image, metadata, centre and generation change under one lock, so a reader never pairs
        // the pixels of one image with the record of another.
        std::lock_guard lock(m_mutex);
        ATL::CComPtr<::MetadataLib::IMetadata> metadata = CurrentMetadataObject(m_filter);
        Qyr::MetadataLib::Metadata record;
        // Without metadata the record stays default-constructed, which replaces the previous
        // image's record rather than keeping it.
        if (metadata)
            record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
        m_metadata = std::move(record);
        if (!image)
            throw std::invalid_argument("null IRawImage2");
        ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
        ThrowIfFailed(image->LockRead(0, -1.0, &data), "IRawImage2::LockRead");
        m_image = DataProcessing::FromComRawImage(image, data);
        current = {m_image.width, m_image.height};
        // The stored centre belonged to the previous image; clearing it makes the next centring
        // request search again.
        m_patternCenter.reset();
        // A centre search still running compares this number with the one it started from and
        // drops its result if they differ.
        ++m_imageGeneration;
    }
    // The arc lives on the experiment's worker, where the overlay edits it: it is read, reset and
    // profiled there, not on the pipeline's thread.
    PostToExperiment([this, previous, current] {
        m_overlay.SetDiffractionPatternMode(IsDiffractionPattern());
        const Imaging::coordinate<double> p1 = m_arc.GetP1();
        const Imaging::coordinate<double> p2 = m_arc.GetP2();
        const bool noExtent = Imaging::AlmostEqual(p1.x, p2.x, RadialProfileOperationDetail::ArcTolerance) &&
                              Imaging::AlmostEqual(p1.y, p2.y, RadialProfileOperationDetail::ArcTolerance);
        // An arc set by the user survives a series of images of equal size. A new size moves the
        // edges that the default radius was derived from, so the arc starts afresh.
        if (noExtent || current != previous)
            ResetArc();
        UpdateProfile();
    });
}

// Must run where the arc is edited, since it reads m_arc without a lock. It copies all that the
// calculation needs into a request, so the job touches neither m_arc nor m_image.
void RadialProfileOperation::UpdateProfile()
{
    if (m_stopping)
        return;
    struct Request {
        Imaging::raw_image copy;
        Qyr::MetadataLib::Metadata metadata;
        Imaging::coordinate<double> p1, p2;
        double angle = 0.0;
    };
    // Shared rather than captured by value: the job changes the request, and copying the posted
    // function does not copy the pixels.
    auto request = std::make_shared<Request>();
    request->p1 = m_arc.GetP1();
    request->p2 = m_arc.GetP2();
    request->angle = m_arc.GetAngle();
    {
        std::lock_guard lock(m_mutex);
        // The arc can change before the first image has come in; there is nothing to compute then.
        if (!m_image.com_image)
            return;
        request->metadata = m_metadata;
        if (m_image.width > 0 && m_image.height > 0) {
            request->copy = DataProcessing::CreateRawImage({m_image.width, m_image.height}, m_image.pixel_type);
            // The pixels are copied while the lock is held, so the long calculation can run
            // without blocking the next image.
            Imaging::CopyImage(ViewOf(m_image), ViewOf(request->copy));
        }
    }
    m_asynchronizer->Post([this, request] {
        using namespace RadialProfileOperationDetail;
        try {
            if (m_stopping)
                return;
            const int width = request->copy.width;
            const int height = request->copy.height;
            if (width == 0 || height == 0)
                return;
            // This rewrites the pixel size in the request's metadata, so it has to come before
            // that record is converted for the node below.
            const Imaging::size_2d<float> bins = ProfileBins(request->metadata);
            // The arc's points go from relative to pixel coordinates: in an image 200 wide and 100
            // high, (0.5, 0.5) becomes (100, 50).
            const std::vector<double> values = Imaging::RadialIntensityProfile(
                ViewOf(request->copy), {float(width * request->p1.x), float(height * request->p1.y)},
                {float(width * request->p2.x), float(height * request->p2.y)}, float(request->angle), bins);
            // Frees the pixel copy now, since the request itself lives as long as the job.
            request->copy = {};
            ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer =
                CreatePatternBuffer(request->p1, request->p2, values);
            ATL::CComPtr<::MetadataLib::IMetadata> metadata = ToComMetadataObject(request->metadata);
            // Checked again because the operation may have been stopped during the calculation;
            // the finished profile is then dropped.
            if (m_stopping)
                return;
            PostToExperiment([this, buffer, metadata] { m_node->PushProfile(buffer, metadata); });
        } catch (const std::exception& e) {
            TriggerError(e.what());
        }
    });
}

// The function runs with the liveness mutex held, so it must not destroy the operation: the
// destructor locks the same non-recursive mutex. Exceptions derived from std::exception go to
// TriggerError and do not reach the worker.
void RadialProfileOperation::PostToExperiment(std::function<void()> function)
{
    // The record is captured as a shared pointer of its own, so its mutex still exists after the
    // operation has gone; this is used only once alive has been checked.
    m_worker.Post([this, liveness = m_liveness, function = std::move(function)] {
        std::lock_guard lock(liveness->mutex);
        if (!liveness->alive)
            return;
        try {
            function();
        } catch (const std::exception& e) {
            TriggerError(e.what());
        }
    });
}

void RadialProfileOperation::OnArcDataChanged()
{
    // Without an input the change needs no action here, because the next image reads the arc anew.
    if (m_input->IsConnected())
        UpdateProfile();
}

ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> RadialProfileOperation::CreatePatternBuffer(
    const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2, const std::vector<double>& values) const
{
    using namespace RadialProfileOperationDetail;
    ATL::CComPtr<Motifset::IPatternFactory> factory;
    ThrowIfFailed(CoCreateInstance(Motifset::CLSID_PatternFactory, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPatternFactory),
                                   reinterpret_cast<void**>(&factory)),
                  "CoCreateInstance(IPatternFactory)");
    auto positions = CheckedCoCreateInstance<Motifset::IPositionsList>(Motifset::CLSID_PositionsList);
    // An empty profile still gets one position; its sample is then not written below.
    const std::size_t n = std::max<std::size_t>(1, values.size());
    ThrowIfFailed(positions->put_Count(LONG(n)), "IPositionsList::put_Count");
    ATL::CComPtr<Motifset::IPositionEntries> entries;
    ThrowIfFailed(positions->get_Entries(&entries), "IPositionsList::get_Entries");
    BYTE* begin = nullptr;
    BYTE* end = nullptr;
    ThrowIfFailed(entries->GetRange(0, LONG(n), &begin, &end), "IPositionEntries::GetRange");
    // Dividing by n puts the last position one step short of the end point: from 0.5 to 1.0 with n
    // = 5 the step is 0.1 and the positions are 0.5, 0.6, 0.7, 0.8 and 0.9.
    const double stepX = std::fabs(p1.x - p2.x) / double(n);
    const double stepY = std::fabs(p1.y - p2.y) / double(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t entry[3] = {PositionFraction(p1.x + double(i) * stepX),
                                        PositionFraction(p1.y + double(i) * stepY), 1};
        // An entry takes 8 bytes: x, y and a 1 as 16-bit values in bytes 0 to 5, then one byte of
        // 1 and one of 0. The memcpy avoids any demand on the alignment of the byte range.
        BYTE* at = begin + 8 * i;
        std::memcpy(at, entry, sizeof(entry));
        at[6] = 1;
        at[7] = 0;
    }
    auto definition = CheckedCoCreateInstance<Motifset::IPatternDefinition>(Motifset::CLSID_PatternDefinition);
    ThrowIfFailed(definition->SetPositions(positions, 0, 0, 0, 1), "IPatternDefinition::SetPositions");
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    ThrowIfFailed(factory->CreateBuffer(2, 32, definition, &buffer), "IPatternFactory::CreateBuffer");
    if (!values.empty()) {
        void* samples = nullptr;
        ThrowIfFailed(buffer->GetSamples(&samples), "IRawPatternAcquisitionBuffer::GetSamples");
        float* out = static_cast<float*>(samples);
        // The samples are written as 32-bit floats, so the doubles lose precision here.
        for (std::size_t i = 0; i < values.size(); ++i)
            out[i] = float(values[i]);
    }
    return buffer;
}

void RadialProfileOperation::InitWithEmptyProfile()
{
    using namespace RadialProfileOperationDetail;
    // One sample of value 0 gives n = 1, so the single position is (0, 0). The current metadata
    // goes along and may be null.
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer = CreatePatternBuffer({0.0, 0.0}, {1.0, 0.0}, {0.0});
    m_node->PushProfile(buffer, CurrentMetadataObject(m_filter));
}

// Locks m_mutex itself, as do CalculateInscribedRadius and IsDiffractionPattern, so none of them
// may be called with the lock held.
Imaging::coordinate<double> RadialProfileOperation::GetImageCenter()
{
    std::lock_guard lock(m_mutex);
    if (m_image.width != 0 && m_image.height != 0)
        return {0.5, 0.5};
    return {0.0, 0.0};
}

double RadialProfileOperation::CalculateInscribedRadius(const Imaging::coordinate<double>& centre) const
{
    std::lock_guard lock(m_mutex);
    const double width = m_image.width;
    const double height = m_image.height;
    if (width == 0 || height == 0)
        return 0.5;
    // The distances to the left, right, top and bottom edges are compared in pixels, since
    // relative x and y have different scales unless the image is square.
    double nearest = centre.x * width;
    for (double distance : {(1.0 - centre.x) * width, centre.y * height, (1.0 - centre.y) * height})
        if (distance < nearest)
            nearest = distance;
    // For a centred arc in an image of 200 by 101 the nearest edge is 50.5 pixels away, which is
    // floored to 50 and returned as 50 / 200 = 0.25. The width is the divisor because ResetArc
    // adds the radius to the centre's x.
    return std::floor(nearest) / width;
}

void RadialProfileOperation::ResetArc()
{
    const Imaging::coordinate<double> centre = GetImageCenter();
    const double radius = CalculateInscribedRadius(centre);
    // The end point lies straight to the right of the centre, so the radius needs no conversion to
    // the y scale.
    m_arc.SetData(centre, {centre.x + radius, centre.y}, 360.0);
}

void RadialProfileOperation::OnCenterOnImageRequested()
{
    UpdateArcCenter(GetImageCenter());
}

// Shifts both points by the same amount, which keeps radius, direction and angle. With p1 (0.5,
// 0.5) and p2 (0.75, 0.5), a centre of (0.4, 0.6) moves p2 to (0.65, 0.6). Nothing is clamped, so
// the end point may leave the image.
void RadialProfileOperation::UpdateArcCenter(const Imaging::coordinate<double>& centre)
{
    const Imaging::coordinate<double> p1 = m_arc.GetP1();
    const Imaging::coordinate<double> p2 = m_arc.GetP2();
    const double angle = m_arc.GetAngle();
    m_arc.SetData(centre, {p2.x - p1.x + centre.x, p2.y - p1.y + centre.y}, angle);
}

bool RadialProfileOperation::IsDiffractionPattern() const
{
    if (m_complex)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_metadata.Optics.ProjectorMode != Qyr::MetadataLib::OpticsProjectorMode::Diffraction)
        return false;
    // The cast gives null both for a missing detector and for one of another type, so either
    // answers false.
    return dynamic_cast<const Qyr::MetadataLib::ImagingDetector*>(m_metadata.GetBinaryResultDetector()) != nullptr;
}

void RadialProfileOperation::OnCenterOnDiffractionPatternRequested()
{
    // Checked here as well as in the overlay's mode, since the image or the rendering mode may
    // have changed since that mode was set.
    if (!IsDiffractionPattern())
        return;
    auto image = std::make_shared<FloatImage>();
    std::uint64_t generation = 0;
    {
        // The float copy and the generation are taken under one lock, so the number surely belongs
        // to these pixels.
        std::lock_guard lock(m_mutex);
        *image = ToFloatImage(ViewOf(m_image));
        generation = m_imageGeneration;
    }
    m_asynchronizer->Post([this, image, generation] {
        try {
            if (m_stopping)
                return;
            bool stored = false;
            {
                std::lock_guard lock(m_mutex);
                // A centre already found for the current image is reused, and only the arc is
                // moved again.
                stored = m_patternCenter.has_value();
            }
            if (!stored) {
                // The search runs without the lock, so new images can be stored meanwhile; hence
                // the generation check before the result is kept.
                const Imaging::coordinate<double> centre = GetDiffractionPatternCenter(image->View());
                ++m_centerSearches;
                std::lock_guard lock(m_mutex);
                // A newer image came in meanwhile: this centre is not its centre.
                if (generation != m_imageGeneration)
                    return;
                m_patternCenter = centre;
            }
            if (m_stopping)
                return;
            // The centre is read again on the experiment's worker. If a newer image has cleared it
            // by then, the arc stays where it is.
            PostToExperiment([this] {
                const std::optional<Imaging::coordinate<double>> centre = GetPatternCenter();
                if (centre)
                    UpdateArcCenter(*centre);
            });
        } catch (const std::exception& e) {
            TriggerError(e.what());
        }
    });
}

// Converts the centre found in pixels to the arc's relative coordinates: x = 256 in an image 512
// wide gives 0.5.
Imaging::coordinate<double> RadialProfileOperation::GetDiffractionPatternCenter(const Imaging::image_ref<float>& image)
{
    const Imaging::coordinate<float> centre = Imaging::FindDiffractionPatternCenter(image, 0, 0.8f);
    return {double(centre.x / float(image.width)), double(centre.y / float(image.height))};
}

void RadialProfileOperation::InitComplexConversion()
{
    // An existing filter means the chain is already built; a later mode change only sets the mode.
    if (m_conversionFilter)
        return;
    m_conversionFilter = CheckedCoCreateInstance<Strainex::IComplexConversionFilter>(Strainex::CLSID_ComplexConversionFilter);
    m_complex = true;
    ATL::CComPtr<Flumen::IPipelineInput> conversionInput;
    ThrowIfFailed(m_conversionFilter->get_Input(&conversionInput), "IComplexConversionFilter::get_Input");
    // Replaces the sink made in the constructor, so a source connected from now on feeds the
    // conversion filter first.
    m_inputSink = std::make_shared<Pipeline::ImagingPipelineSink>(conversionInput);
    ATL::CComPtr<Flumen::IPipelineInput> accessInput;
    ThrowIfFailed(m_filter->get_Input(&accessInput), "IDataAccessFilter::get_Input");
    ATL::CComPtr<Flumen::IPipelineSource> converted;
    ThrowIfFailed(m_conversionFilter->get_Output(&converted), "IComplexConversionFilter::get_Output");
    // The converted image flows on into the data-access filter, so the event, the stored image and
    // the profile calculation work on converted pixels without knowing about the conversion.
    ThrowIfFailed(accessInput->Connect(converted), "IPipelineInput::Connect");
}

void RadialProfileOperation::SetComplexRenderingMode(Types::ComplexRenderingMode mode)
{
    InitComplexConversion();
    const unsigned long code =
        ComplexConversionCode(mode, "Libraries/Experiment/Src/RadialProfileOperation", BOOST_CURRENT_FUNCTION, __LINE__);
    ThrowIfFailed(m_conversionFilter->put_Mode(ULONG(code)), "IComplexConversionFilter::put_Mode");
}

void RadialProfileOperation::OnEventSinkError(const std::string& text)
{
    TriggerError(text);
}

} // namespace Qyr::Oskel::DataModel
