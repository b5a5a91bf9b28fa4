/*
 * Hands out one compressed spectrum image and keeps track of who holds it: the cache, an attached
 * filter, or both while an acquisition runs over an older cube. A caller gets a handle, and ending
 * the handle calls back into the cube to undo the reader count, the write lock or the loan.
 * Reading or writing while a filter is attached first copies the filter's cube into the cache and
 * detaches the filter; a snapshot of a running acquisition leaves it attached. The mutex is not
 * recursive, so the private helpers that move cubes rely on the caller's lock, and public methods
 * that lock must not be called with it held. Loading fills image, metadata and frame positions
 * together, and saving writes them back through the storage sink.
 */
#include "Spectra/SpectrumCube.h"

#include "CheckedCoCreateInstance.h"
#include "ComErrors/HResultException.h"
#include "Diagnostics/Logger.h"
#include "Diagnostics/Timing.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "Spectra/CubeStreams.h"
#include "conduvia/EdxQuantification.h"
#include "filters/SpectrumImageData.h"

#include <boost/log/sources/record_ostream.hpp>

#include <new>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SpectrumCubeDetail {

Logger::LoggerType& CubeLogger()
{
    // Created at the first call rather than at program start, so code that runs during static
    // initialisation can log as well.
    static Logger::LoggerType logger = Logger::CreateLogger("SpectrumCube");
    return logger;
}

const std::string Prefix = "Qyr::Oskel::DataModel::SpectrumCube::";

// Adds the elapsed time under the function's name when it goes out of scope, also by an exception.
class ProfileScope {
public:
    explicit ProfileScope(const wchar_t* name) : m_name(name) {}
    ~ProfileScope() { Profiling::GhettoProfile::profile.Record(L"Qyr::Oskel::DataModel::SpectrumCube::" + m_name, m_timer.Seconds()); }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    std::wstring m_name;
    Profiling::Timer m_timer;
};

void Trace(const std::string& text)
{
    BOOST_LOG_SEV(CubeLogger(), Logger::trace) << text;
}

ATL::CComPtr<Chromaline::ISpectrumImageFactory> Factory()
{
    return Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
}

// Reads an image from one of the cube's streams through the spectral library's factory.
template <class Stream>
ATL::CComPtr<Chromaline::ICompressedSpectrumImage> ReadImage(Stream& stream)
{
    // The factory reads from an ISequentialStream, so the stream object is asked for that
    // interface. The smart pointer holds its own reference until the image has been read.
    ATL::CComPtr<ISequentialStream> sequential;
    Qyr::ThrowIfFailed(stream->QueryInterface(__uuidof(ISequentialStream), reinterpret_cast<void**>(&sequential)));
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image;
    Qyr::ThrowIfFailed(Factory()->ReadCompressedSpectrumImage(sequential, &image));
    return image;
}

} // namespace SpectrumCubeDetail

using SpectrumCubeDetail::Prefix;
using SpectrumCubeDetail::Trace;

// ---- handles

SpectrumCube::Access::Access(SpectrumCube& cube, const Action& release) : m_cube(&cube), m_release(release) {}

SpectrumCube::Access::Access(Access&& other) noexcept
    : m_cube(std::exchange(other.m_cube, nullptr)), m_release(std::move(other.m_release))
{
    // A moved-from std::function has an unspecified value, so it is emptied explicitly; the source
    // handle then has neither cube nor action left to run.
    other.m_release = nullptr;
}

SpectrumCube::Access& SpectrumCube::Access::operator=(Access&& other) noexcept
{
    if (this != &other) {
        m_cube = std::exchange(other.m_cube, nullptr);
        m_release = std::move(other.m_release);
        other.m_release = nullptr;
    }
    return *this;
}

// A release can throw, for example "Cube not locked for reading". An exception leaving a
// destructor would end the program, so it is logged here; callers who need to see the failure call
// Release themselves.
SpectrumCube::Access::~Access()
{
    try {
        Release();
    } catch (const std::exception& error) {
        Trace(Prefix + "Access::~Access release failed: " + error.what());
    }
}

void SpectrumCube::Access::Release()
{
    // The handle is emptied before the action runs, so the action runs at most once even if it
    // throws. After an explicit Release the destructor finds a null cube and does nothing: one
    // reader takes the count from 1 to 0 and not below.
    SpectrumCube* cube = std::exchange(m_cube, nullptr);
    Action release = std::move(m_release);
    m_release = nullptr;
    // Handles without an action are normal: a default one, the access to a cube without data, and
    // a snapshot.
    if (cube && release)
        release(*cube);
}

SpectrumCube::CubeAccess::CubeAccess(SpectrumCube& cube, const Access::Action& release,
                                     ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image)
    : m_access(cube, release), m_image(std::move(image))
{
}

SpectrumCube::CubeAccess& SpectrumCube::CubeAccess::operator=(CubeAccess&& other) noexcept
{
    if (this != &other) {
        m_access = std::move(other.m_access);
        m_image = std::move(other.m_image);
    }
    return *this;
}

SpectrumCube::CubeAccess::~CubeAccess()
{
    // The body runs before the members are destroyed, so the image reference goes first and only
    // then does m_access run its release action on the cube.
    m_image.Release();
}

void SpectrumCube::CubeAccess::Release()
{
    // Unlike in the destructor, an exception from the release action reaches the caller here. In
    // that case the image stays referenced until the handle itself is destroyed.
    m_access.Release();
    m_image.Release();
}

// ---- construction

SpectrumCube::SpectrumCube(Experiment& experiment, Filters::ISpectrumImageData* storageSink, bool filtered)
    : Data(experiment), m_filtered(filtered), m_storageSink(storageSink),
      m_storageSinkChangedSignal(std::make_shared<fastsignals::signal<void()>>())
{
    // A cube without a store starts empty and gets its image later from Create, a filter or a new
    // store. No lock is needed, as no other thread can know the object yet.
    if (m_storageSink)
        ReadCubeIntoCache(m_filtered);
}

SpectrumCube::~SpectrumCube()
{
    m_attachedFilter.Release();
    m_cachedCube.Release();
    m_metadata.Release();
    m_writeLockedCube.Release();
}

std::string SpectrumCube::FilteredState() const
{
    // The flag is const, so the trace lines may call this before they take the mutex.
    return m_filtered ? " filtered" : " unfiltered";
}

std::string SpectrumCube::Description(Chromaline::ICompressedSpectrumImage* image) const
{
    // Serves the log only, so failing calls are not raised. A 512 by 256 image with 9000 bytes
    // gives " 512x256(9000)"; if the size object cannot be had, the text shows 0x0.
    if (!image)
        return " (no cube)";
    LONG width = 0, height = 0;
    LONGLONG bytes = 0;
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    if (SUCCEEDED(image->get_Size(&size)) && size) {
        size->get_Width(&width);
        size->get_Height(&height);
    }
    image->get_DataSize(&bytes);
    return " " + std::to_string(width) + "x" + std::to_string(height) + "(" + std::to_string(bytes) + ")";
}

// ---- accesses

SpectrumCube::CubeAccess SpectrumCube::GetReadAccess()
{
    Trace(Prefix + "GetReadAccess" + FilteredState());
    SpectrumCubeDetail::ProfileScope profile(L"GetReadAccess");
    std::lock_guard lock(m_mutex);
    if (m_writeLockedCube)
        throw std::runtime_error("Cube locked for writing");
    // No reader is counted for an empty cube, so the handle gets no release action. Callers must
    // test the image for null.
    if (!InternalHasData())
        return CubeAccess(*this, nullptr, nullptr);
    // The filter's cube replaces whatever the cache holds, and the filter is detached. A
    // quantification access still open then finds no filter at its release and does nothing.
    if (m_attachedFilter)
        CopyCubeFromFilter();
    // Counted only after the copy has succeeded, so an exception leaves no reader behind. Readers
    // may overlap: two of them make the count 2, and a writer is refused until both handles are
    // released.
    ++m_readerCount;
    Trace(Prefix + "GetReadAccess" + Description(m_cachedCube) + FilteredState());
    return CubeAccess(*this, [](SpectrumCube& cube) { cube.ReleaseReadAccess(); }, m_cachedCube);
}

SpectrumCube::CubeAccess SpectrumCube::GetSnapshotReadAccess()
{
    {
        // The inner block ends this lock before GetReadAccess is called below, which locks the
        // same mutex; holding it across that call would deadlock.
        std::lock_guard lock(m_mutex);
        if (m_writeLockedCube)
            throw std::runtime_error("Cube locked for writing");
        if (m_attachedFilter && m_acquisitionAttached) {
            // A read access would take the cube from the filter and cut the scan's remaining
            // spectra off from it.
            ATL::CComPtr<Chromaline::ICompressedSpectrumImage> copy;
            Qyr::ThrowIfFailed(m_attachedFilter->CopyCube(&copy));
            Trace(Prefix + "GetSnapshotReadAccess" + Description(copy) + FilteredState());
            // Without a release action and without a count, this handle does not keep a writer
            // out. It need not, because the copy is separate from the cube that others change.
            return CubeAccess(*this, nullptr, copy);
        }
    }
    return GetReadAccess();
}

SpectrumCube::CubeAccess SpectrumCube::GetWriteAccess()
{
    SpectrumCubeDetail::ProfileScope profile(L"GetWriteAccess");
    std::lock_guard lock(m_mutex);
    if (m_writeLockedCube)
        throw std::runtime_error("Cube already locked for writing");
    // A writer needs the cube alone, as it works on the very image that the readers' handles point
    // to.
    if (m_readerCount > 0)
        throw std::runtime_error("Cube locked for reading");
    if (!InternalHasData())
        return CubeAccess(*this, nullptr, nullptr);
    if (m_attachedFilter)
        CopyCubeFromFilter();
    // The non-null pointer is the write lock itself. It refers to the same image as the cache, so
    // a writer's changes are made in place and there is no earlier state to go back to.
    m_writeLockedCube = m_cachedCube;
    Trace(Prefix + "GetWriteAccess" + Description(m_cachedCube) + FilteredState());
    return CubeAccess(*this, [](SpectrumCube& cube) { cube.ReleaseWriteAccess(); }, m_writeLockedCube);
}

SpectrumCube::Access SpectrumCube::GetQuantificationAccess(ATL::CComPtr<Conduvia::IEdxQuantificationFilter> filter)
{
    Trace(Prefix + "GetQuantificationAccess" + FilteredState());
    SpectrumCubeDetail::ProfileScope profile(L"GetQuantificationAccess");
    std::lock_guard lock(m_mutex);
    if (m_writeLockedCube)
        throw std::runtime_error("Cube locked for writing");
    if (m_readerCount > 0)
        throw std::runtime_error("Cube locked for reading");
    // Takes the place of any filter attached before. Flag and callback are reset with it, because
    // they describe an acquisition's filter and this one is a borrower.
    m_attachedFilter = filter;
    m_acquisitionAttached = false;
    m_deliverQueued = nullptr;
    // Tests the cache and not InternalHasData, which would already be true because of the filter
    // attached above.
    if (!m_cachedCube)
        throw std::runtime_error("No data");
    Trace(Prefix + "GetQuantificationAccess Pass cube to filter " + Description(m_cachedCube) + FilteredState());
    Qyr::ThrowIfFailed(m_attachedFilter->TakeCube(m_cachedCube, m_metadata));
    // The cache lets go only after TakeCube has succeeded, so a refused hand-over leaves cube and
    // metadata here. From now on the filter is the holder, and queries such as GetMetadata ask it.
    m_cachedCube.Release();
    m_metadata.Release();
    return Access(*this, [](SpectrumCube& cube) { cube.ReleaseQuantificationAccess(); });
}

SpectrumCube::Access SpectrumCube::GetAcquisitionAccess(ATL::CComPtr<Conduvia::IEdxQuantificationFilter> filter,
                                                       std::function<void()> deliverQueued)
{
    Trace(Prefix + "GetAcquisitionAccess" + FilteredState());
    std::lock_guard lock(m_mutex);
    if (m_writeLockedCube)
        throw std::runtime_error("Cube locked for writing");
    m_attachedFilter = filter;
    // A null filter is allowed and ends the attachment: the flag becomes false and the callback is
    // dropped with it.
    m_acquisitionAttached = filter != nullptr;
    m_deliverQueued = m_acquisitionAttached ? std::move(deliverQueued) : std::function<void()>();
    // The handle is empty, so dropping it does not detach the filter. The filter stays until a
    // read or write access, Create, Clear, Reset or another attachment replaces or releases it.
    return Access();
}

void SpectrumCube::ReleaseReadAccess()
{
    std::lock_guard lock(m_mutex);
    // The method is public and may be called without a handle; the check keeps the count from
    // going below zero, where it would let a writer in beside a later reader.
    if (m_readerCount == 0)
        throw std::runtime_error("Cube not locked for reading");
    --m_readerCount;
}

void SpectrumCube::ReleaseWriteAccess()
{
    SpectrumCubeDetail::ProfileScope profile(L"ReleaseWriteAccess");
    std::lock_guard lock(m_mutex);
    if (!m_writeLockedCube)
        throw std::runtime_error("Cube not locked for writing");
    Trace(Prefix + "ReleaseWriteAccess" + Description(m_cachedCube) + FilteredState());
    m_cachedCube = m_writeLockedCube;
    if (m_attachedFilter) {
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        Qyr::ThrowIfFailed(m_attachedFilter->GetMetadata(&metadata));
        m_metadata = metadata;
    }
    if (m_storageSink)
        SetModified(Prefix + "ReleaseWriteAccess");
    // Clearing the pointer is what ends the write lock, so it comes after the cache and the
    // modified state are settled.
    m_writeLockedCube.Release();
}

void SpectrumCube::ReleaseQuantificationAccess()
{
    Trace(Prefix + "ReleaseQuantificationAccess" + FilteredState());
    SpectrumCubeDetail::ProfileScope profile(L"ReleaseQuantificationAccess");
    std::lock_guard lock(m_mutex);
    // The filter may be gone already, since a read access in the meantime copies its cube and
    // detaches it. The cache then holds the cube and there is nothing to fetch.
    if (m_attachedFilter)
        ExtractCubeFromFilter();
}

void SpectrumCube::CopyCubeFromFilter()
{
    // Cube and metadata are both fetched into locals before any member changes, so if either call
    // fails the cube keeps its old state and the filter stays attached. The caller holds the
    // mutex.
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> copy;
    Qyr::ThrowIfFailed(m_attachedFilter->CopyCube(&copy));
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    Qyr::ThrowIfFailed(m_attachedFilter->GetMetadata(&metadata));
    m_cachedCube = copy;
    Trace(Prefix + "CopyCubeFromFilter" + Description(m_cachedCube) + FilteredState());
    m_metadata = metadata;
    m_attachedFilter.Release();
}

void SpectrumCube::ExtractCubeFromFilter()
{
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    // Takes back the filter's cube itself where CopyCubeFromFilter asks for a copy. This fits the
    // end of a loan, when the filter has no further use for it. The caller holds the mutex.
    Qyr::ThrowIfFailed(m_attachedFilter->GiveUpCube(&cube));
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    Qyr::ThrowIfFailed(m_attachedFilter->GetMetadata(&metadata));
    m_cachedCube = cube;
    Trace(Prefix + "ExtractCubeFromFilter" + Description(m_cachedCube) + FilteredState());
    m_metadata = metadata;
    m_attachedFilter.Release();
}

// ---- creation, clearing, resetting

void SpectrumCube::Create(QyrComTypesLib::ISize2DInt* size, int channels, Chromaline::SpectrumEncoding encoding,
                          Chromaline::ISpectrumInfo* info, ::MetadataLib::IMetadata* metadata)
{
    SpectrumCubeDetail::ProfileScope profile(L"Create");
    std::lock_guard lock(m_mutex);
    InternalCreate(size, channels, encoding, info);
    // Set only after the image has been created, so a failed creation leaves the old cube with its
    // own metadata.
    m_metadata = metadata;
}

void SpectrumCube::InternalCreate(QyrComTypesLib::ISize2DInt* size, int channels, Chromaline::SpectrumEncoding encoding,
                                  Chromaline::ISpectrumInfo* info)
{
    auto factory = SpectrumCubeDetail::Factory();
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image;
    Qyr::ThrowIfFailed(factory->CreateCompressedSpectrumImage(encoding, channels, size, info, VARIANT_FALSE, &image));
    // Reached only when the factory has succeeded; until then the old image stays in place. The
    // caller holds the mutex.
    m_cachedCube = image;
    Trace(Prefix + "InternalCreate" + Description(m_cachedCube) + FilteredState());
    // The filter has to go, or the next read access would copy the filter's cube over the new
    // image.
    m_attachedFilter.Release();
}

void SpectrumCube::Clear(Chromaline::SpectrumEncoding encoding)
{
    SpectrumCubeDetail::ProfileScope profile(L"Clear");
    std::lock_guard lock(m_mutex);
    // A cube without data has no geometry to keep: refuse before anything changes.
    if (!InternalHasData())
        throw std::runtime_error("No data");
    // The cached image supplies the geometry if there is one, even with a filter attached. This
    // reference also keeps the image alive while its properties are read and the cache is emptied.
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> current = m_cachedCube;
    ATL::CComPtr<::MetadataLib::IMetadata> filterMetadata;
    // With data present but no cached image, a filter must be attached, so the calls on it need no
    // null check. It may still deliver no cube, which is refused like an empty one.
    if (!current) {
        Qyr::ThrowIfFailed(m_attachedFilter->CopyCube(&current));
        Qyr::ThrowIfFailed(m_attachedFilter->GetMetadata(&filterMetadata));
        if (!current)
            throw std::runtime_error("No data");
        // InternalCreate detaches the filter, and its metadata would be lost with it; the new
        // empty image goes on with it instead.
        m_metadata = filterMetadata;
    }
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    Qyr::ThrowIfFailed(current->get_SpectrumInfo(&info));
    LONG channels = 0;
    Qyr::ThrowIfFailed(current->get_BinCount(&channels));
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    Qyr::ThrowIfFailed(current->get_Size(&size));
    m_cachedCube.Release();
    InternalCreate(size, channels, encoding, info);
}

void SpectrumCube::Reset()
{
    SpectrumCubeDetail::ProfileScope profile(L"Reset");
    std::lock_guard lock(m_mutex);
    if (m_writeLockedCube)
        throw std::runtime_error("Cube locked for writing");
    // Readers are not refused: their handles hold their own references, so the image lives on for
    // them until they release it. Metadata and frame positions stay as they are.
    m_cachedCube.Release();
    Trace(Prefix + "Reset Cube released" + FilteredState());
    m_attachedFilter.Release();
}

// ---- queries

bool SpectrumCube::HasData()
{
    std::lock_guard lock(m_mutex);
    // An attached filter counts as data even if it has no cube to give yet, so true does not
    // promise a non-null image from an access.
    return InternalHasData();
}

bool SpectrumCube::IsBeingAcquired()
{
    std::lock_guard lock(m_mutex);
    // Both parts are needed: detaching a filter does not reset the flag, which therefore means
    // something only while a filter is attached.
    return m_attachedFilter && m_acquisitionAttached;
}

void SpectrumCube::DeliverQueuedSpectra()
{
    std::function<void()> deliver;
    {
        std::lock_guard lock(m_mutex);
        if (m_attachedFilter && m_acquisitionAttached)
            deliver = m_deliverQueued;
    }
    // Outside the lock: the queue's thread adds the spectra to the filter, not to this cube.
    if (deliver)
        deliver();
}

Imaging::size_2d<int> SpectrumCube::GetSize()
{
    // The geometry alone: no copy of an attached filter's cube, which would detach the filter
    // (an acquisition would go on without the cube).
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image;
    {
        std::lock_guard lock(m_mutex);
        if (m_writeLockedCube)
            throw std::runtime_error("Cube locked for writing");
        // Only the pointer is fetched under the lock. The local reference keeps the image alive
        // for the calls below, even if another thread resets the cube meanwhile. A cached image
        // takes precedence over the filter's.
        image = m_cachedCube;
        if (!image && m_attachedFilter)
            Qyr::ThrowIfFailed(m_attachedFilter->GetCurrentCube(&image));
    }
    if (!image)
        throw std::runtime_error("No data");
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    Qyr::ThrowIfFailed(image->get_Size(&size));
    LONG width = 0, height = 0;
    Qyr::ThrowIfFailed(size->get_Width(&width));
    Qyr::ThrowIfFailed(size->get_Height(&height));
    return {width, height};
}

EnergyAxis SpectrumCube::GetEnergyAxis()
{
    // The store supplies the channel count, so a cube that lives only in the cache has no energy
    // axis to offer.
    if (!m_storageSink)
        throw std::logic_error("The spectrum cube has no storage sink.");
    // GetMetadata takes the mutex itself, so this method must not hold it. Null metadata becomes
    // an empty record.
    const auto metadata = GetMetadata();
    const auto record = metadata ? MetadataLib::Com::Conversion::FromComMetadata(metadata) : MetadataLib::Metadata();
    return EnergyAxis(record, m_storageSink->GetChannelCount());
}

ATL::CComPtr<::MetadataLib::IMetadata> SpectrumCube::GetMetadata()
{
    // Under the mutex: the hand-overs replace the metadata and the filter.
    std::lock_guard lock(m_mutex);
    // While a filter is attached its metadata takes precedence over the member, which may be null
    // during a loan or date from an earlier cube.
    if (m_attachedFilter) {
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        Qyr::ThrowIfFailed(m_attachedFilter->GetMetadata(&metadata));
        return metadata;
    }
    return m_metadata;
}

void SpectrumCube::FixMetadata(ATL::CComPtr<::MetadataLib::IMetadata> metadata)
{
    std::lock_guard lock(m_mutex);
    // Has no visible effect while a filter is attached: GetMetadata answers from the filter, and
    // taking the cube from the filter overwrites this value.
    m_metadata = metadata;
}

bool SpectrumCube::IsMissingMetadata()
{
    const auto metadata = GetMetadata();
    const auto record = metadata ? MetadataLib::Com::Conversion::FromComMetadata(metadata) : MetadataLib::Metadata();
    // Decided by the record's content and not by whether a metadata object exists, so metadata
    // without an analytical detector counts as missing too.
    return !EnergyAxis::ContainsAnalyticalDetector(record);
}

// ---- storage

void SpectrumCube::ReadCubeIntoCache(bool filtered)
{
    // The filtered cube can be computed again, so a failed load is logged and leaves the cache
    // empty. The branch for the unfiltered cube lets the error through, as it has no such
    // replacement.
    if (filtered) {
        try {
            if (m_storageSink->HasFilteredCube()) {
                const auto size = m_storageSink->GetFilteredCubeSize();
                ReadCubeIntoCache(size, m_storageSink->GetMetadata());
            } else {
                ReleaseCube();
            }
        } catch (const std::exception& error) {
            Trace(std::string("Prefiltered cube could not be loaded. It will be recalculated. Error was: ") + error.what());
            ReleaseCube();
        }
        return;
    }
    if (!m_storageSink->HasUnfilteredCube()) {
        ReleaseCube();
        return;
    }
    // The stored bytes go from the store straight into the image's memory, in large pieces.
    auto image = DeserializeUnfilteredCube(m_storageSink, m_storageSink->GetUnfilteredCubeSize());
    AdoptLoadedCube(image, m_storageSink->GetMetadata());
}

void SpectrumCube::ReadCubeIntoCache(std::uint64_t size, const MetadataLib::Metadata& metadata)
{
    AdoptLoadedCube(DeserializeCube(m_storageSink, size), metadata);
}

void SpectrumCube::AdoptLoadedCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image,
                                   const MetadataLib::Metadata& metadata)
{
    m_cachedCube = image;
    Trace(Prefix + "ReadCubeIntoCache" + Description(m_cachedCube) + FilteredState());
    // The store works with plain metadata records, while filters and accessors exchange the COM
    // object, so the record is converted once on loading; WriteCube converts it back.
    auto object = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    MetadataLib::Com::Conversion::ToComMetadata(metadata, object);
    m_metadata = object;
    m_framePositions = m_storageSink->GetFramePositions();
}

ATL::CComPtr<Chromaline::ICompressedSpectrumImage> SpectrumCube::DeserializeUnfilteredCube(
    Filters::ISpectrumImageData* storageSink, std::uint64_t size)
{
    auto stream = Qyr::CreateComObjectEx<Oskel::LumivoStorage::Emd::UnfilteredSpectrumImageReadStream>();
    stream->Init(storageSink, size);
    try {
        return SpectrumCubeDetail::ReadImage(stream);
    } catch (...) {
        // The store's own error, not the reader's report of a failed read.
        if (const auto failure = stream->Failure())
            std::rethrow_exception(failure);
        // No failure was recorded by the stream, so the error came from elsewhere, such as the
        // factory, and passes on unchanged.
        throw;
    }
}

ATL::CComPtr<Chromaline::ICompressedSpectrumImage> SpectrumCube::DeserializeCube(Filters::ISpectrumImageData* storageSink,
                                                                                 std::uint64_t size)
{
    auto stream = Qyr::CreateComObjectEx<Oskel::LumivoStorage::Emd::FilteredSpectrumImageReadStream>();
    stream->Init(storageSink, size);
    return SpectrumCubeDetail::ReadImage(stream);
}

void SpectrumCube::ReleaseCube()
{
    m_cachedCube.Release();
    Trace(Prefix + "ReleaseCube Cube released" + FilteredState());
    // The frame range describes the image just dropped and would be wrong for whatever comes next.
    m_framePositions = {0, 0};
}

void SpectrumCube::Save()
{
    SpectrumCubeDetail::ProfileScope profile(L"Save");
    std::lock_guard lock(m_mutex);
    // The filter stays attached, unlike in a read access, so saving in the middle of an
    // acquisition does not cut it off from the cube. The cache then refers to what the filter
    // delivered at this moment.
    if (m_attachedFilter) {
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> current;
        Qyr::ThrowIfFailed(m_attachedFilter->GetCurrentCube(&current));
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        Qyr::ThrowIfFailed(m_attachedFilter->GetMetadata(&metadata));
        m_cachedCube = current;
        m_metadata = metadata;
    }
    // A cube without a store keeps its data in the cache only: there is nothing to write to.
    if (!m_cachedCube || !m_storageSink)
        return;
    Trace(Prefix + "Save" + Description(m_cachedCube) + FilteredState());
    WriteCube(m_cachedCube, m_metadata);
}

void SpectrumCube::WriteCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image,
                             ATL::CComPtr<::MetadataLib::IMetadata> metadata) const
{
    Trace(Prefix + "WriteCube" + Description(image) + FilteredState());
    // Needed only for the warning below.
    LONGLONG dataSize = 0;
    image->get_DataSize(&dataSize);
    try {
        if (m_filtered)
            m_storageSink->StoreFilteredCube(image);
        else
            m_storageSink->StoreUnfilteredCube(image, metadata ? MetadataLib::Com::Conversion::FromComMetadata(metadata)
                                                               : MetadataLib::Metadata());
        // Reached only when the cube itself was stored, so the store does not get positions for a
        // cube it could not take.
        m_storageSink->SetFramePositions(m_framePositions);
    } catch (const std::bad_alloc& error) {
        // Discards what a failed attempt may have left, so that a later load does not take it for
        // a usable filtered cube.
        if (m_filtered)
            m_storageSink->DiscardFilteredCube();
        BOOST_LOG_SEV(SpectrumCubeDetail::CubeLogger(), Logger::warning)
            << Prefix << "WriteCube " << error.what() << " Storage allocation failed: " << dataSize;
        // The filtered cube is recomputed later; losing the acquired cube must reach the caller.
        if (!m_filtered)
            throw;
    }
}

void SpectrumCube::SetSpectrumImageStorageSink(Filters::ISpectrumImageData* storageSink)
{
    Trace(Prefix + "SetSpectrumImageStorageSink" + FilteredState());
    m_storageSink = storageSink;
    // With a filter attached nothing is loaded or written here; the filter's cube reaches the new
    // store with the next Save. A null store leaves the cache alone. The signal below fires in
    // these cases too, but not if loading or writing throws.
    if (!m_attachedFilter && m_storageSink) {
        if (m_cachedCube && !m_storageSink->HasUnfilteredCube()) {
            // A store that holds no cube must not drop the one in the cache: the cache stays and
            // is written to the new store, which then holds what the cube shows.
            std::lock_guard lock(m_mutex);
            Trace(Prefix + "SetSpectrumImageStorageSink keeps the cached cube" + Description(m_cachedCube) + FilteredState());
            WriteCube(m_cachedCube, m_metadata);
        } else {
            // Reads the unfiltered cube whatever this object's own flag says. If store and cache
            // are both empty, the cache simply stays empty.
            ReadCubeIntoCache(false);
        }
    }
    (*m_storageSinkChangedSignal)();
}

fastsignals::connection SpectrumCube::ConnectSpectrumImageStorageSinkChangedSignal(fastsignals::function<void()> slot)
{
    return m_storageSinkChangedSignal->connect(std::move(slot));
}

void SpectrumCube::SetFramePositions(const Imaging::range<unsigned int>& frames)
{
    SetModified(Prefix + "SetFramePositions");
    // Reaches the store with the next WriteCube; loading a cube before that replaces it with the
    // store's range.
    m_framePositions = frames;
}

} // namespace Qyr::Oskel::DataModel
