#include "filters/SpectrumImageData.h"

#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace Qyr::Oskel::Filters {

ISpectrumImageData::~ISpectrumImageData() = default;

namespace SpectrumImageDataDetail {

// A file kept open for reading, closed with its slot.
class ReadHandle {
public:
    ReadHandle() = default;
    ReadHandle(ReadHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ReadHandle& operator=(ReadHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~ReadHandle() { Close(); }

    // The descriptor of the file, opened on the first use; -1 when it cannot be opened.
    int Of(const std::filesystem::path& file)
    {
        if (m_fd < 0)
            m_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        return m_fd;
    }

private:
    void Close() noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// Where one serialized image lives: a byte vector, or a file (kept open once read, so that an
// image read in many pieces opens its file once).
struct Slot {
    bool present = false;
    std::vector<unsigned char> bytes;
    std::optional<std::filesystem::path> file;
    std::uint64_t size = 0;
    ReadHandle reader;
};

// Writes into a slot: appends to its vector or to its open file. Writes smaller than the buffer
// are gathered in it; a larger one goes to the file together with what the buffer holds, in one
// system call. An announced length makes room in the file at once, beyond what it holds (one
// allocation of the file's blocks instead of one reservation for each page written; the file's
// size still grows only with the bytes written).
class CSlotWriter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                    public ISequentialStream,
                    public Chromaline::IStreamLengthHint {
public:
    BEGIN_COM_MAP(CSlotWriter)
        COM_INTERFACE_ENTRY(ISequentialStream)
        COM_INTERFACE_ENTRY(Chromaline::IStreamLengthHint)
    END_COM_MAP()

    static constexpr std::size_t BufferBytes = std::size_t{1} << 16;

    std::vector<unsigned char>* vector = nullptr;
    int fd = -1;
    std::uint64_t written = 0;   // bytes taken
    std::uint64_t inFile = 0;    // of them, the bytes the file holds

    ~CSlotWriter()
    {
        if (fd >= 0)
            ::close(fd);
    }

    HRESULT Read(void*, ULONG, ULONG* read) override
    {
        if (read)
            *read = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* count) override
    {
        if (count)
            *count = 0;
        if (cb && !pv)
            return STG_E_INVALIDPOINTER;
        if (FAILED(m_failure))
            return m_failure;   // nothing is taken after a write the file refused
        try {
            if (vector) {
                const auto* bytes = static_cast<const unsigned char*>(pv);
                vector->insert(vector->end(), bytes, bytes + cb);
            } else if (m_pending + cb <= BufferBytes) {
                if (!m_buffer)
                    m_buffer.reset(new unsigned char[BufferBytes]);
                if (cb)
                    std::memcpy(m_buffer.get() + m_pending, pv, cb);
                m_pending += cb;
            } else if (const HRESULT hr = Send(pv, cb); FAILED(hr)) {
                return hr;
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        written += cb;
        if (count)
            *count = cb;
        return S_OK;
    }
    HRESULT ExpectLength(ULONGLONG bytes) override
    {
        try {
            if (vector) {
                if (bytes <= vector->max_size() - vector->size())
                    vector->reserve(vector->size() + static_cast<std::size_t>(bytes));
                return S_OK;
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        struct stat status {};
        if (fd < 0 || bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - written ||
            ::fstat(fd, &status) != 0)
            return E_FAIL;
        // The bytes up to the file's present size overwrite blocks it has already.
        const std::uint64_t from = std::max<std::uint64_t>(written, static_cast<std::uint64_t>(status.st_size));
        const std::uint64_t to = written + bytes;
        if (to <= from)
            return S_OK;
        return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0
                   ? S_OK
                   : E_FAIL;
    }
    // Hands what the buffer holds to the file.
    HRESULT Flush() { return vector ? S_OK : FAILED(m_failure) ? m_failure : Send(nullptr, 0); }

private:
    // The buffer's bytes, then `cb` bytes at `pv`, into the file: on until all are there.
    HRESULT Send(const void* pv, std::size_t cb)
    {
        iovec pieces[2] = {{m_buffer.get(), m_pending}, {const_cast<void*>(pv), cb}};
        iovec* next = pieces;
        int left = 2;
        while (left > 0 && next->iov_len == 0) {
            ++next;
            --left;
        }
        while (left > 0) {
            const ssize_t got = ::writev(fd, next, left);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                const int error = got < 0 ? errno : ENOSPC;
                m_failure = error == ENOSPC || error == EDQUOT || error == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
                return m_failure;
            }
            inFile += static_cast<std::uint64_t>(got);
            auto rest = static_cast<std::size_t>(got);
            while (left > 0 && rest >= next->iov_len) {
                rest -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<unsigned char*>(next->iov_base) + rest;
                next->iov_len -= rest;
            }
        }
        m_pending = 0;
        return S_OK;
    }

    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_pending = 0;
    HRESULT m_failure = S_OK;
};

} // namespace SpectrumImageDataDetail

struct SpectrumImageStore::State {
    mutable std::mutex mutex;
    std::optional<std::filesystem::path> folder;
    SpectrumImageDataDetail::Slot unfiltered;
    SpectrumImageDataDetail::Slot filtered;
    Qyr::MetadataLib::Metadata metadata;
    Qyr::Imaging::range<unsigned int> frames;
    int channels = 0;
    bool failUnfilteredStore = false;
    bool failFilteredStore = false;
    bool failRead = false;

    SpectrumImageDataDetail::Slot& SlotOf(bool isFiltered) { return isFiltered ? filtered : unfiltered; }

    // Serializes the image into the slot; the slot is empty afterwards when this throws.
    void Store(bool isFiltered, Chromaline::ICompressedSpectrumImage* image)
    {
        auto& slot = SlotOf(isFiltered);
        slot = {};
        bool& fail = isFiltered ? failFilteredStore : failUnfilteredStore;
        if (fail) {
            fail = false;
            throw std::bad_alloc();
        }
        if (!image)
            throw std::invalid_argument("No spectrum image to store.");
        auto writer = Qyr::CreateComObjectEx<SpectrumImageDataDetail::CSlotWriter>();
        if (folder) {
            slot.file = *folder / (isFiltered ? "filtered.cube" : "unfiltered.cube");
            // The image is written over the file's earlier bytes and the file cut to its new
            // length after them: truncating first would free the file's pages and blocks only to
            // allocate them again (and make the file system flush the file on close).
            writer->fd = ::open(slot.file->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (writer->fd < 0)
                throw std::runtime_error("Cannot write " + slot.file->string());
        } else {
            writer->vector = &slot.bytes;
        }
        HRESULT hr = image->WriteToStream(writer);
        if (SUCCEEDED(hr))
            hr = writer->Flush();
        bool closed = true;
        if (writer->fd >= 0) {
            // Whatever the write reached, the file ends with the last byte it holds: nothing of
            // the earlier image, nor room made ahead for bytes that never came, stays behind it.
            const bool cut = ::ftruncate(writer->fd, static_cast<off_t>(writer->inFile)) == 0;
            closed = ::close(std::exchange(writer->fd, -1)) == 0 && cut;
        }
        if (hr == E_OUTOFMEMORY) {
            slot = {};
            throw std::bad_alloc();
        }
        if (FAILED(hr) || !closed) {
            slot = {};
            throw std::runtime_error("The spectrum image could not be stored (HRESULT " + std::to_string(hr) + ").");
        }
        slot.size = writer->written;
        slot.present = true;
    }

    void Read(SpectrumImageDataDetail::Slot& slot, unsigned char* destination, std::uint64_t first,
              std::uint64_t end)
    {
        if (failRead) {
            failRead = false;
            throw std::runtime_error("Stored cube could not be read.");
        }
        if (!slot.present || first > end || end > slot.size)
            throw std::out_of_range("Bytes " + std::to_string(first) + " to " + std::to_string(end) +
                                    " are not stored.");
        if (!slot.file) {
            std::memcpy(destination, slot.bytes.data() + first, static_cast<std::size_t>(end - first));
            return;
        }
        const int fd = slot.reader.Of(*slot.file);
        if (fd < 0)
            throw std::runtime_error("Cannot read " + slot.file->string());
        // pread may deliver fewer bytes than asked: read on until the range is full.
        while (first < end) {
            const ssize_t got = ::pread(fd, destination, static_cast<std::size_t>(end - first), static_cast<off_t>(first));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw std::runtime_error("Cannot read " + slot.file->string());
            destination += got;
            first += static_cast<std::uint64_t>(got);
        }
    }
};

SpectrumImageStore::SpectrumImageStore(std::optional<std::filesystem::path> folder) : m_state(std::make_unique<State>())
{
    m_state->folder = std::move(folder);
    if (m_state->folder)
        std::filesystem::create_directories(*m_state->folder);
}

SpectrumImageStore::~SpectrumImageStore() = default;

void SpectrumImageStore::StoreUnfilteredCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image,
                                             const Qyr::MetadataLib::Metadata& metadata)
{
    std::lock_guard lock(m_state->mutex);
    m_state->Store(false, image);
    m_state->metadata = metadata;
    LONG bins = 0;
    image->get_BinCount(&bins);
    m_state->channels = bins;
}

void SpectrumImageStore::StoreFilteredCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image)
{
    std::lock_guard lock(m_state->mutex);
    m_state->Store(true, image);
}

void SpectrumImageStore::DiscardFilteredCube()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->filtered.file)
        std::filesystem::remove(*m_state->filtered.file);
    m_state->filtered = {};
}

std::uint64_t SpectrumImageStore::GetUnfilteredCubeSize() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->unfiltered.size;
}

std::uint64_t SpectrumImageStore::GetFilteredCubeSize() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->filtered.size;
}

void SpectrumImageStore::ReadUnfilteredCube(std::vector<unsigned char>& bytes, Qyr::MetadataLib::Metadata& metadata) const
{
    std::lock_guard lock(m_state->mutex);
    const auto size = m_state->unfiltered.size;
    if (bytes.size() < size)
        throw std::out_of_range("The buffer cannot hold the stored cube.");
    m_state->Read(m_state->unfiltered, bytes.data(), 0, size);
    metadata = m_state->metadata;
}

void SpectrumImageStore::ReadFilteredCube(std::vector<unsigned char>& bytes, std::uint64_t first, std::uint64_t end) const
{
    std::lock_guard lock(m_state->mutex);
    if (end >= first && bytes.size() < end - first)
        throw std::out_of_range("The buffer cannot hold the requested bytes.");
    m_state->Read(m_state->filtered, bytes.data(), first, end);
}

void SpectrumImageStore::ReadUnfilteredCube(unsigned char* destination, std::uint64_t first, std::uint64_t end) const
{
    std::lock_guard lock(m_state->mutex);
    m_state->Read(m_state->unfiltered, destination, first, end);
}

void SpectrumImageStore::SetFramePositions(const Qyr::Imaging::range<unsigned int>& frames)
{
    std::lock_guard lock(m_state->mutex);
    m_state->frames = frames;
}

Qyr::Imaging::range<unsigned int> SpectrumImageStore::GetFramePositions() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->frames;
}

bool SpectrumImageStore::HasUnfilteredCube() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->unfiltered.present;
}

bool SpectrumImageStore::HasFilteredCube() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->filtered.present;
}

int SpectrumImageStore::GetChannelCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->channels;
}

Qyr::MetadataLib::Metadata SpectrumImageStore::GetMetadata() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->metadata;
}

void SpectrumImageStore::FailNextStore(bool filtered)
{
    std::lock_guard lock(m_state->mutex);
    (filtered ? m_state->failFilteredStore : m_state->failUnfilteredStore) = true;
}

void SpectrumImageStore::FailNextRead()
{
    std::lock_guard lock(m_state->mutex);
    m_state->failRead = true;
}

void SpectrumImageStore::ReplaceStoredBytes(bool filtered, const std::vector<unsigned char>& bytes)
{
    std::lock_guard lock(m_state->mutex);
    auto& slot = m_state->SlotOf(filtered);
    slot = {};
    slot.present = true;
    slot.bytes = bytes;
    slot.size = bytes.size();
}

} // namespace Qyr::Oskel::Filters
