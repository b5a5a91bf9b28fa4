/*
 * Brings spectra, spectrum images and their metadata from the spectral COM library into plain
 * records, references and views that point at samples in the library's own buffers. The converters
 * read one property after another, and a failed HRESULT becomes an exception at once, so a
 * half-filled record never reaches the caller. The reference types store the sample address
 * together with the COM objects behind it, because the address is of use only while the buffer
 * lives. MakeSpectrumImageView is the entry for images: it asks the object which interfaces it
 * offers and returns a view over a plain buffer, the object's native view, or an adapter over the
 * compressed image.
 */
#include "Spectra/ComSpectrumRef.h"

#include "Spectra/ComSpectrumImageView.h"
#include "Spectra/SpectrumCube.h"

#include "ComErrors/ComCallHelpers.h"
#include "Pipeline/ComValueConversions.h"
#include "MetadataLib/ComTypes.h"

#include "ComErrors/HResultException.h"
#include "chromaline/Chromaline.h"

#include <oleauto.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace Qyr::Oskel::DataModel {

namespace ComSpectrumRefDetail {

// The elements of a one-dimensional VT_R8 array (none for a null one); the array is destroyed
// on every exit.
std::vector<double> TakeDoubles(SAFEARRAY* array)
{
    // A guard is needed because FromSafeArray throws on a wrong shape or a failed lock. It runs
    // after FromSafeArray has returned and dropped its lock, which matters since SafeArrayDestroy
    // refuses a locked array.
    struct Destroy {
        SAFEARRAY* array;
        ~Destroy()
        {
            if (array)
                ::SafeArrayDestroy(array);
        }
    } destroy{array};
    return SpectrumCube::FromSafeArray(array);
}

// Calls a getter that hands out a new array through its out pointer and returns an HRESULT. A
// failure throws before the array is looked at; on success the array belongs to this code, and
// TakeDoubles destroys it after copying the values.
template <class Getter>
std::vector<double> ReadDoubles(Getter getter)
{
    SAFEARRAY* array = nullptr;
    Qyr::ThrowIfFailed(getter(&array));
    return TakeDoubles(array);
}

} // namespace ComSpectrumRefDetail

} // namespace Qyr::Oskel::DataModel

namespace Qyr::Imaging::Brix {

Spectrum::SpectrumAcquisitionInfo ConvertAcquisitionInfo(Chromaline::ISpectrumAcquisitionInfo* info)
{
    namespace S = Spectrum;
    S::SpectrumAcquisitionInfo out;
    if (!info)
        return out;
    Qyr::ThrowIfFailed(info->get_HighTension(&out.high_tension));
    Qyr::ThrowIfFailed(info->get_EmissionCurrent(&out.emission_current));
    Qyr::ThrowIfFailed(info->get_Thickness(&out.thickness));
    Qyr::ThrowIfFailed(info->get_Density(&out.density));
    Qyr::ThrowIfFailed(info->get_AlphaTilt(&out.alpha_tilt));
    Qyr::ThrowIfFailed(info->get_BetaTilt(&out.beta_tilt));
    // The getters write through pointers to the library's enum types, so the value lands in a
    // local first and enters the record through the range-checked cast.
    Chromaline::SampleHolder holder = Chromaline::SampleHolder_Unspecified;
    Qyr::ThrowIfFailed(info->get_SampleHolder(&holder));
    out.sample_holder = Qyr::enum_cast<S::SampleHolder::type>(holder);

    ATL::CComPtr<Chromaline::IEdxSpectrumAcquisitionInfo> edx;
    // A refused interface only means that the object has no EDX data, so it is no error and the
    // part stays unset. Once the interface is there, any failing getter below aborts the whole
    // conversion.
    if (SUCCEEDED(info->QueryInterface(__uuidof(Chromaline::IEdxSpectrumAcquisitionInfo), reinterpret_cast<void**>(&edx))) && edx) {
        auto& part = out.edx.Engage();
        part = S::EdxSpectrumAcquisitionInfo();
        // One LONGLONG serves both counts, because the getters write through a pointer to that
        // type; each value is assigned to its field before the next call overwrites it.
        LONGLONG counts = 0;
        Qyr::ThrowIfFailed(edx->get_InputCounts(&counts));
        part.input_counts = counts;
        Qyr::ThrowIfFailed(edx->get_OutputCounts(&counts));
        part.output_counts = counts;
        Qyr::ThrowIfFailed(edx->get_ShapingTime(&part.shaping_time));
        Qyr::ThrowIfFailed(edx->get_PulsePairResolutionTime(&part.pulse_pair_resolution_time));
        Qyr::ThrowIfFailed(edx->get_RealTime(&part.real_time));
        Qyr::ThrowIfFailed(edx->get_LiveTime(&part.live_time));
        using Qyr::Oskel::DataModel::ComSpectrumRefDetail::ReadDoubles;
        const auto azimuths = ReadDoubles([&](SAFEARRAY** a) { return edx->get_Azimuths(a); });
        const auto elevations = ReadDoubles([&](SAFEARRAY** a) { return edx->get_Elevations(a); });
        const auto tilts = ReadDoubles([&](SAFEARRAY** a) { return edx->get_Tilts(a); });
        const auto solidAngles = ReadDoubles([&](SAFEARRAY** a) { return edx->get_SolidAngles(a); });
        // One head per azimuth; a shorter list of another value leaves that value 0.
        const auto at = [](const std::vector<double>& values, std::size_t i) { return i < values.size() ? values[i] : 0.0; };
        // The azimuth list alone sets the number of heads. With 4 azimuths and 2 tilts, heads 0
        // and 1 get their tilt and heads 2 and 3 get 0; with 4 azimuths and 6 tilts the last two
        // tilts are dropped. No azimuths means no heads, whatever the other lists hold.
        part.detectors.assign(azimuths.size(), {});
        for (std::size_t i = 0; i < azimuths.size(); ++i) {
            double distance = 0;
            // The getter takes no head index: the distance is a property of the whole object and
            // is stored in each head.
            Qyr::ThrowIfFailed(edx->get_Distance(&distance));
            // Filled by position: elevation, azimuth, tilt, distance, solid angle. All five are
            // doubles, so a swapped pair or a reordered struct would still compile and mix up the
            // values silently.
            part.detectors[i] = {at(elevations, i), azimuths[i], at(tilts, i), distance, at(solidAngles, i)};
        }
        Chromaline::SpectrumEdxDetectorPreset preset = Chromaline::SpectrumEdxDetectorPreset_Windowless;
        Qyr::ThrowIfFailed(edx->get_DetectorPreset(&preset));
        part.detector_preset = Qyr::enum_cast<S::EdxDetectorPreset::type>(preset);
        ATL::CComPtr<QyrComTypesLib::ISize2DFloat> size;
        Qyr::ThrowIfFailed(edx->get_DetectorSize(&size));
        // A getter can succeed and still hand out null; that is raised as E_POINTER here, before
        // the width and height calls dereference the pointer.
        if (!size)
            Qyr::ThrowIfFailed(E_POINTER);
        Qyr::ThrowIfFailed(size->get_Width(&part.detector_size.width));
        Qyr::ThrowIfFailed(size->get_Height(&part.detector_size.height));
        Qyr::ThrowIfFailed(edx->get_DetectorRadius(&part.detector_radius));
        Qyr::ThrowIfFailed(edx->get_ElectronicNoise(&part.electronic_noise));
    }

    ATL::CComPtr<Chromaline::IEelsSpectrumAcquisitionInfo> eels;
    // Tested independently of the EDX part, so an object offering both interfaces gets both parts.
    // This part is built in a local and stored only when all its getters have succeeded.
    if (SUCCEEDED(info->QueryInterface(__uuidof(Chromaline::IEelsSpectrumAcquisitionInfo), reinterpret_cast<void**>(&eels))) && eels) {
        S::EelsSpectrumAcquisitionInfo part;
        Qyr::ThrowIfFailed(eels->get_CollectionAngle(&part.collection_angle));
        Qyr::ThrowIfFailed(eels->get_ExtraAngle(&part.extra_angle));
        Chromaline::SpectrumEELSDetectorType type = Chromaline::SpectrumEELSDetectorType_Unspecified;
        Qyr::ThrowIfFailed(eels->get_DetectorType(&type));
        part.detector_type = Qyr::enum_cast<S::SpectrumEELSDetectorType>(type);
        Qyr::ThrowIfFailed(eels->get_IntegrationTime(&part.integration_time));
        out.eels.Engage() = part;
    }
    return out;
}

// Null is an error here, unlike in ConvertAcquisitionInfo: a spectrum without calibration cannot
// be used, while a calibration whose acquisition info is null still converts, with the default
// acquisition record.
Spectrum::spectrum_info ConvertSpectrumInfo(Chromaline::ISpectrumInfo* info)
{
    if (!info)
        Qyr::ThrowIfFailed(E_POINTER);
    Spectrum::spectrum_info out;
    {
        ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
        Qyr::ThrowIfFailed(info->get_AcquisitionInfo(&acquisition));
        out.acquisition = ConvertAcquisitionInfo(acquisition);
    }
    Qyr::ThrowIfFailed(info->get_StopEnergy(&out.stop_energy));
    Qyr::ThrowIfFailed(info->get_Offset(&out.offset));
    Qyr::ThrowIfFailed(info->get_Dispersion(&out.dispersion));
    return out;
}

} // namespace Qyr::Imaging::Brix

namespace Qyr::Oskel::DataModel {

// Every call that can fail comes before the two COM pointers are stored. They are stored in the
// same object as the sample address, so the address and the buffer it came from share one
// lifetime.
ComSpectrumRef::ComSpectrumRef(Chromaline::ISpectrum* spectrum, Chromaline::ISpectrumBuffer* buffer)
{
    if (!spectrum || !buffer)
        Qyr::ThrowIfFailed(E_POINTER);
    {
        ATL::CComPtr<Chromaline::ISpectrumInfo> calibration;
        Qyr::ThrowIfFailed(spectrum->get_SpectrumInfo(&calibration));
        info = Imaging::Brix::ConvertSpectrumInfo(calibration);
    }

    LONG bins = 0;
    Qyr::ThrowIfFailed(spectrum->get_BinCount(&bins));
    bin_count = bins;
    Chromaline::SpectrumEncoding comEncoding = Chromaline::SpectrumEncoding_UInt8;
    Qyr::ThrowIfFailed(spectrum->get_Encoding(&comEncoding));
    encoding = Qyr::enum_cast<Imaging::Spectrum::SpectrumEncoding>(comEncoding);
    Qyr::ThrowIfFailed(buffer->GetData(&data));
    comSpectrum = spectrum;
    comBuffer = buffer;
}

// The explicit calls fix the release order independently of how the members are declared. Release
// also empties a CComPtr, so the member destructors that follow have nothing left to release.
ComSpectrumRef::~ComSpectrumRef()
{
    comBuffer.Release();
    comSpectrum.Release();
}

} // namespace Qyr::Oskel::DataModel

namespace Qyr::Oskel::DataModel {

// Copies the values out and leaves the array with the caller. Null gives an empty vector, while
// more than one dimension or an element size other than 8 bytes throws std::invalid_argument, not
// an HRESULT exception.
std::vector<double> SpectrumCube::FromSafeArray(SAFEARRAY* array)
{
    std::vector<double> values;
    if (!array)
        return values;
    if (::SafeArrayGetDim(array) != 1 || ::SafeArrayGetElemsize(array) != sizeof(double))
        throw std::invalid_argument("SafeArray dimension mismatch");
    Qyr::ThrowIfFailed(::SafeArrayLock(array));
    // Declared only after the lock has succeeded, so a failed lock is never unlocked. From here on
    // it drops the lock on every exit, including a throw from the calls below, and the caller can
    // then destroy the array.
    struct Unlock {
        SAFEARRAY* array;
        ~Unlock() { ::SafeArrayUnlock(array); }
    } unlock{array};
    // Both bounds are inclusive and the lower one need not be 0: bounds 1 and 4 mean four values
    // at indices 1 to 4. An empty array has an upper bound one below the lower, so nothing is
    // reserved and the loop does not run. The size is computed in 64 bits because upper - lower +
    // 1 can exceed the range of LONG.
    LONG lower = 0, upper = -1;
    Qyr::ThrowIfFailed(::SafeArrayGetLBound(array, 1, &lower));
    Qyr::ThrowIfFailed(::SafeArrayGetUBound(array, 1, &upper));
    if (upper >= lower)
        values.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(upper) - lower + 1));
    for (LONG i = lower; i <= upper; ++i) {
        double value = 0;
        // SafeArrayGetElement expects an array of indices, one per dimension; the address of i is
        // enough because the array was checked to have one dimension.
        Qyr::ThrowIfFailed(::SafeArrayGetElement(array, &i, &value));
        values.push_back(value);
    }
    return values;
}

} // namespace Qyr::Oskel::DataModel

namespace Qyr::Imaging::Brix {

// Derives the byte layout of an image from its size, channel count and encoding. The samples of
// one pixel lie together, then the pixels of a row, then the rows, without padding.
SpectrumImageLayout ConvertSpectrumHeader(Chromaline::ISpectrumImage* image)
{
    if (!image)
        Qyr::ThrowIfFailed(E_POINTER);
    Chromaline::SpectrumEncoding comEncoding = Chromaline::SpectrumEncoding_UInt8;
    Qyr::ThrowIfFailed(image->get_Encoding(&comEncoding));
    const auto encoding = Qyr::enum_cast<Spectrum::SpectrumEncoding>(comEncoding);
    size_2d<int> size;
    {
        ATL::CComPtr<QyrComTypesLib::ISize2DInt> comSize;
        Qyr::ThrowIfFailed(image->get_Size(&comSize));
        size = Oskel::Pipeline::FromComSize2DInt(comSize);
    }
    LONG bins = 0;
    Qyr::ThrowIfFailed(image->get_BinCount(&bins));
    SpectrumImageLayout layout;
    layout.width = size.width;
    layout.height = size.height;
    // For example, 100 pixels per row, 4096 bins and 2-byte samples give 4096 * 2 = 8192 bytes
    // from pixel to pixel and 100 * 8192 = 819200 from row to row. Both factors are widened before
    // multiplying, so the product is not formed in 32 bits.
    layout.stride_x = static_cast<std::int64_t>(bins) * static_cast<std::int64_t>(Spectrum::EncodingSize(encoding));
    // 64-bit: a row of a large image exceeds 2^31 bytes.
    layout.stride_y = static_cast<std::int64_t>(size.width) * layout.stride_x;
    return layout;
}

// The image counterpart of ComSpectrumRef: reads calibration, layout and sample address, then
// stores the region and the buffer last. A null argument raises E_POINTER.
ComSpectrumImageComPtr::ComSpectrumImageComPtr(Chromaline::ISpectrumImage* region, Chromaline::ISpectrumBuffer* buffer)
{
    if (!region || !buffer)
        Qyr::ThrowIfFailed(E_POINTER);
    {
        ATL::CComPtr<Chromaline::ISpectrumInfo> calibration;
        Qyr::ThrowIfFailed(region->get_SpectrumInfo(&calibration));
        info = ConvertSpectrumInfo(calibration);
    }
    const SpectrumImageLayout layout = ConvertSpectrumHeader(region);
    width = layout.width;
    height = layout.height;
    stride_x = layout.stride_x;
    stride_y = layout.stride_y;
    LONG bins = 0;
    Qyr::ThrowIfFailed(region->get_BinCount(&bins));
    bin_count = bins;
    Chromaline::SpectrumEncoding comEncoding = Chromaline::SpectrumEncoding_UInt8;
    Qyr::ThrowIfFailed(region->get_Encoding(&comEncoding));
    encoding = Qyr::enum_cast<Spectrum::SpectrumEncoding>(comEncoding);
    Qyr::ThrowIfFailed(buffer->GetData(&data));
    // Neighbouring bins are one sample apart, which matches stride_x being the bin count times the
    // same sample size.
    stride_bin = static_cast<std::int64_t>(Spectrum::EncodingSize(static_cast<Spectrum::SpectrumEncoding>(encoding)));
    comRegion = region;
    comBuffer = buffer;
}

// Gives up the buffer before the region, as ComSpectrumRef does with its spectrum.
ComSpectrumImageComPtr::~ComSpectrumImageComPtr()
{
    comBuffer.Release();
    comRegion.Release();
}

// Builds the COM-holding object on the heap and returns a copy of its plain reference part, with
// the object as owner. Copies of the result can then be passed around by value without knowing
// about COM.
Spectrum::dynamic_spectrum_image_ref MakeComSpectrumImageRef(Chromaline::ISpectrumImage* region,
                                                             Chromaline::ISpectrumBuffer* buffer)
{
    auto object = std::make_shared<ComSpectrumImageComPtr>(region, buffer);
    Spectrum::dynamic_spectrum_image_ref ref = static_cast<const Spectrum::dynamic_spectrum_image_ref&>(*object);
    // The owner is set on the copy and not on the object itself, which would otherwise own itself
    // and never be freed.
    ref.owner = std::static_pointer_cast<BaseObject>(object);
    return ref;
}

ComSpectrumImageView::ComSpectrumImageView(Chromaline::ISpectrumImage* region, Chromaline::ISpectrumBuffer* buffer)
    : ContiguousSpectrumImageView(MakeComSpectrumImageRef(region, buffer))
{
}

// Creates the library's factory through COM, so COM must already be initialised on the
// constructing thread. No image is attached yet; Attach has to follow before the view is queried.
ComCompressedSpectrumImageView::ComCompressedSpectrumImageView()
    : m_library(Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory))
{
}

ComCompressedSpectrumImageView::~ComCompressedSpectrumImageView()
{
    m_image.Release();
    m_library.Release();
}

// Switches the view to another image, or detaches it for null, after which GetSize, GetBinCount
// and GetEncoding raise E_POINTER. The native pointer is cleared first so that it never refers to
// the previous image.
void ComCompressedSpectrumImageView::Attach(Chromaline::ICompressedSpectrumImage* image)
{
    m_image = image;
    m_native = nullptr;
    if (!image)
        return;
    ATL::CComPtr<Chromaline::INativeSpectrumImageView> native;
    // The native view is optional, and without it GetSlice goes through COM. The interface pointer
    // is dropped at the end of this block, while m_image keeps the same COM object alive for as
    // long as the view is in use.
    if (SUCCEEDED(image->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView), reinterpret_cast<void**>(&native))) &&
        native) {
        Spectrum::SpectrumImageView* view = nullptr;
        Qyr::ThrowIfFailed(native->GetNativeView(&view));
        m_native = view;
    }
    ATL::CComPtr<Chromaline::ISpectrumInfo> calibration;
    Qyr::ThrowIfFailed(image->get_SpectrumInfo(&calibration));
    m_info = ConvertSpectrumInfo(calibration);
}

// The common null check for all COM access to the image. The reference is borrowed from m_image
// and must not be kept beyond the next Attach.
Chromaline::ICompressedSpectrumImage& ComCompressedSpectrumImageView::Image() const
{
    if (!m_image)
        Qyr::ThrowIfFailed(E_POINTER);
    return *m_image;
}

size_2d<int> ComCompressedSpectrumImageView::GetSize()
{
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> comSize;
    Qyr::ThrowIfFailed(Image().get_Size(&comSize));
    return Oskel::Pipeline::FromComSize2DInt(comSize);
}

int ComCompressedSpectrumImageView::GetBinCount()
{
    LONG bins = 0;
    Qyr::ThrowIfFailed(Image().get_BinCount(&bins));
    return bins;
}

int ComCompressedSpectrumImageView::GetEncoding()
{
    Chromaline::SpectrumEncoding comEncoding = Chromaline::SpectrumEncoding_UInt8;
    Qyr::ThrowIfFailed(Image().get_Encoding(&comEncoding));
    return Qyr::enum_cast<Spectrum::SpectrumEncoding>(comEncoding);
}

Spectrum::dynamic_spectrum_image_ref ComCompressedSpectrumImageView::GetSlice(Thread::ThreadPool& pool,
                                                                              const rectangle<int>& area, range<int> bins,
                                                                              Spectrum::dynamic_spectrum_image_ref* destination)
{
    // The COM route takes no thread pool, so this overload depends on a native view; the overload
    // without a pool works either way.
    if (!m_native)
        throw std::runtime_error("non-native access not implemented");
    return m_native->GetSlice(pool, area, bins, destination);
}

// Uses the native view when there is one and otherwise asks the library to copy the region out.
// The destination is handed to the native view only, so callers must work with the returned
// reference and not assume that their destination was filled.
Spectrum::dynamic_spectrum_image_ref ComCompressedSpectrumImageView::GetSlice(const rectangle<int>& area, range<int> bins,
                                                                              Spectrum::dynamic_spectrum_image_ref* destination)
{
    if (m_native)
        return m_native->GetSlice(area, bins, destination);
    // Bins 100 to 200 are sent as width 100 and height 200, so the height is the end of the range
    // and not its length.
    const auto comArea = Oskel::Pipeline::ToComRectangleInt(area);
    // The bin range travels as the pipeline's size object: width = begin, height = end.
    const auto comBins = Oskel::Pipeline::ToComSize2DInt({bins.begin, bins.end});
    ATL::CComPtr<Chromaline::ISpectrumImage> region;
    Qyr::ThrowIfFailed(Image().CopyRegion(comArea, comBins, 0, &region));
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    Qyr::ThrowIfFailed(region->get_Buffer(&buffer));
    // The returned reference owns the region and its buffer, so the samples outlive the two local
    // pointers.
    return MakeComSpectrumImageRef(region, buffer);
}

void ComCompressedSpectrumImageView::SetSlice(const rectangle<int>&, range<int>, const Spectrum::dynamic_spectrum_image_ref&)
{
    Spectrum::ThrowNotImplemented();
}

// Tries the interfaces in a fixed order, and an object offering both the plain and the compressed
// one is treated as plain. Null raises E_POINTER, an object with neither interface E_INVALIDARG.
std::shared_ptr<Spectrum::SpectrumImageView> MakeSpectrumImageView(IUnknown* image)
{
    if (!image)
        throw HResultException(E_POINTER, "Input spectrum image is a null-pointer");
    ATL::CComPtr<Chromaline::ISpectrumImage> region;
    if (SUCCEEDED(image->QueryInterface(__uuidof(Chromaline::ISpectrumImage), reinterpret_cast<void**>(&region))) && region) {
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        ThrowIfFailed(region->get_Buffer(&buffer));
        return std::make_shared<ComSpectrumImageView>(region, buffer);
    }
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> compressed;
    if (SUCCEEDED(image->QueryInterface(__uuidof(Chromaline::ICompressedSpectrumImage), reinterpret_cast<void**>(&compressed))) &&
        compressed) {
        ATL::CComPtr<Chromaline::INativeSpectrumImageView> native;
        Spectrum::SpectrumImageView* view = nullptr;
        // All steps must succeed and yield a non-null view; otherwise control falls through to the
        // adapter instead of raising.
        if (SUCCEEDED(compressed->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView), reinterpret_cast<void**>(&native))) &&
            native && SUCCEEDED(native->GetNativeView(&view)) && view) {
            // The view is part of the COM object and must not be deleted by itself. The shared_ptr
            // therefore gets a deleter built from a COM pointer to that object in place of the
            // default delete.
            ATL::CComPtr<Chromaline::ISpectrumImageBase> base = compressed.p;
            return std::shared_ptr<Spectrum::SpectrumImageView>(view, ComVirtualDestructor<Chromaline::ISpectrumImageBase>(base));
        }
        auto adapter = std::make_shared<ComCompressedSpectrumImageView>();
        // Attach must run before the adapter is handed out, since it also fills the calibration.
        adapter->Attach(compressed);
        return adapter;
    }
    throw HResultException(E_INVALIDARG, "Input does not have a valid ISpectrumImage interface");
}

} // namespace Qyr::Imaging::Brix
