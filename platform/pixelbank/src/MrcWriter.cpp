// The MRC writer object (class {75B787ED-…}) and its frame collection: frames are copied as they
// are added, and Close writes them with their metadata as one MRC2014 stack.
#include "PixelbankInternals.h"
#include "pixelbank/MrcFile.h"
#include "pixelbank/MrcWriter.h"

#include "ImagingTypes/PixelUnits.h"

#include <win32text.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace PixelbankStandIn::mrcwriter {

// Keeps the collection's methods apart from the writer's in the single map of failures: Add is
// position 4 of its interface and is looked up as 104.
constexpr int kCollectionOffset = 100;
// ExtendedHeader fills the first 32 bytes of a block, so every block size that Open accepts has
// room for them.
constexpr LONG kMinimumBlock = 64;
constexpr LONG kMaximumBlock = 65536;

struct FailureControls {
    std::mutex mutex;
    std::map<int, HRESULT> failures;
};

// One instance serves the whole process, created at the first call. A failure set here therefore
// reaches every writer and collection, not one object.
FailureControls& failureControls()
{
    static FailureControls controls;
    return controls;
}

// The failure a test set for the method at `position`, else S_OK.
HRESULT InjectedFailure(int position)
{
    // The entry is read and not removed, so the method keeps failing until FailMethod or Reset
    // clears it.
    FailureControls& controls = failureControls();
    std::lock_guard lock(controls.mutex);
    const auto it = controls.failures.find(position);
    return it == controls.failures.end() ? S_OK : it->second;
}

HRESULT Error(HRESULT hr, const std::wstring& text)
{
    return detail::PixelbankError(hr, text.c_str());
}

HRESULT Text(const std::wstring& text, BSTR* value)
{
    if (!value)
        return E_POINTER;
    *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *value ? S_OK : E_OUTOFMEMORY;
}

// One added frame: packed pixels in the file's format and its extended-header values.
struct Frame {
    std::vector<BYTE> pixels;
    double pixelSizeX = 0.0;
    double pixelSizeY = 0.0;
    double acquisitionDatetime = 0.0;
    bool hasPixelSize = false;
    bool reciprocal = false;   // the pixel size is a frequency step (a unit "1/..."), not a length
    bool hasDatetime = false;
};

// What the writer and its collection share.
struct State {
    std::mutex mutex;
    bool open = false;
    std::wstring path;
    std::string narrowPath;
    LONG blockBytes = 0;
    // -1 until the first frame of a file has been added.
    LONG mode = -1;
    RawImageLayout layout;       // of the file: packed, in the file's format
    // Kept beside the layout because widening hides the source type: 8-bit and 16-bit unsigned
    // frames both end up as 16-bit pixels.
    LONG sourceEncoding = -1;    // of the first frame as added
    LONG sourceBits = 0;
    std::vector<Frame> frames;
};

// The bits a pixel takes in memory: a camera's depths of 9 to 15 bits are stored in 16, as the
// raw images store them.
LONG StoredBits(LONG encoding, LONG bits)
{
    // A 12-bit integer pixel counts as 16 bits; 8-bit integers and floats keep their depth.
    return (encoding == 0 || encoding == 1) && bits > 8 && bits < 16 ? 16 : bits;
}

// The file's mode of a pixel format, -1 when MRC cannot hold it. Unsigned 8-bit is widened to
// unsigned 16-bit (mode 6): MRC2014's mode 0 is signed. The depths of 9 to 15 bits are written
// as the 16-bit integers they are stored in (mode 1 signed, mode 6 unsigned).
LONG ModeOf(LONG encoding, LONG stored)
{
    const LONG bits = StoredBits(encoding, stored);
    if (encoding == 1 && bits == 8)
        return 0;
    if (encoding == 1 && bits == 16)
        return 1;
    if (encoding == 2 && bits == 32)
        return 2;
    // Accepting 8 bits here obliges Add to widen those pixels, since WriteMrcStackAt has no mode
    // for unsigned 8-bit data and would refuse them.
    if (encoding == 0 && (bits == 16 || bits == 8))
        return 6;
    return -1;
}

// Metadata is optional throughout: a null object, a failed call or an absent value leaves the
// matching has-flag false and is not reported, so Add still takes the frame.
void ReadMetadata(MetadataLib::IMetadata* metadata, Frame& frame)
{
    if (!metadata)
        return;
    ATL::CComPtr<MetadataLib::IBinaryResult> binary;
    if (SUCCEEDED(metadata->get_BinaryResult(&binary)) && binary) {
        ATL::CComPtr<QyrComTypesLib::IOptionalSize2DFloat> optional;
        VARIANT_BOOL present = VARIANT_FALSE;
        if (SUCCEEDED(binary->get_PixelSize(&optional)) && optional && SUCCEEDED(optional->get_HasValue(&present)) &&
            present) {
            ATL::CComPtr<QyrComTypesLib::ISize2DFloat> size;
            if (SUCCEEDED(optional->get_Value(&size)) && size && SUCCEEDED(size->get_Width(&frame.pixelSizeX)) &&
                SUCCEEDED(size->get_Height(&frame.pixelSizeY)))
                frame.hasPixelSize = frame.pixelSizeX > 0.0 && frame.pixelSizeY > 0.0;
        }
        // Each side in its own unit: the file holds metres (or, for a frequency step, per metre).
        // A side in a unit that is neither, or the two sides of different kinds, give no pixel size.
        Qyr::Imaging::PixelUnits::Unit units[2];
        int side = 0;
        // The getters run in the order X, Y, so units[0] belongs to the width and units[1] to the
        // height.
        for (auto get : {&MetadataLib::IBinaryResult::get_PixelSizeXUnit, &MetadataLib::IBinaryResult::get_PixelSizeYUnit}) {
            ATL::CComPtr<QyrComTypesLib::IOptionalString> unit;
            VARIANT_BOOL has = VARIANT_FALSE;
            ATL::CComBSTR text;
            std::wstring_view value;
            // The view points into the buffer of text, which ends with this pass of the loop, so
            // it is parsed before then. A side without a unit is parsed as an empty view.
            if (SUCCEEDED((binary->*get)(&unit)) && unit && SUCCEEDED(unit->get_HasValue(&has)) && has &&
                SUCCEEDED(unit->get_Value(&text)) && text)
                value = std::wstring_view(text.m_str, text.Length());
            units[side++] = Qyr::Imaging::PixelUnits::Parse(value);
        }
        // One reciprocal side is enough to set this. A mixed pair does no harm, because the
        // comparison of dimensions below then drops the pixel size.
        frame.reciprocal = units[0].IsReciprocal() || units[1].IsReciprocal();
        if (frame.hasPixelSize) {
            const auto x = Qyr::Imaging::PixelUnits::InBase(frame.pixelSizeX, units[0]);
            const auto y = Qyr::Imaging::PixelUnits::InBase(frame.pixelSizeY, units[1]);
            // The conversions are read only when both succeeded and the dimensions agree;
            // otherwise both sizes go back to 0, so that one converted side is never stored alone.
            frame.hasPixelSize = x && y && units[0].dimension == units[1].dimension;
            frame.pixelSizeX = frame.hasPixelSize ? *x : 0.0;
            frame.pixelSizeY = frame.hasPixelSize ? *y : 0.0;
        }
    }
    ATL::CComPtr<MetadataLib::IAcquisition> acquisition;
    if (SUCCEEDED(metadata->get_Acquisition(&acquisition)) && acquisition &&
        SUCCEEDED(acquisition->get_AcquisitionDatetime(&frame.acquisitionDatetime)))
        frame.hasDatetime = true;
}

// The extended header: one block per frame (see README.md).
std::vector<char> ExtendedHeader(const State& state)
{
    // Filled with zeros, so the bytes of a block from 32 on are defined whatever block size the
    // caller chose.
    std::vector<char> header(static_cast<std::size_t>(state.blockBytes) * state.frames.size(), 0);
    for (std::size_t i = 0; i < state.frames.size(); ++i) {
        const Frame& frame = state.frames[i];
        char* block = header.data() + i * static_cast<std::size_t>(state.blockBytes);
        const auto index = static_cast<std::int32_t>(i);
        // Bit 1 marks the pixel size and bit 2 the time, so 3 means both are present and 0
        // neither. Readers need the flags to tell a missing value from a stored 0. A frequency
        // step sets bit 1 as a length does.
        const std::int32_t flags = (frame.hasPixelSize ? 1 : 0) | (frame.hasDatetime ? 2 : 0);
        std::memcpy(block, &index, 4);
        std::memcpy(block + 4, &flags, 4);
        std::memcpy(block + 8, &frame.pixelSizeX, 8);
        std::memcpy(block + 16, &frame.pixelSizeY, 8);
        std::memcpy(block + 24, &frame.acquisitionDatetime, 8);
    }
    return header;
}

// A view of the state that the writer shares with it, with no frames of its own. It stays usable
// across Close and a new Open of the same writer: between the two Add refuses frames, and
// afterwards it adds to the new file.
class CMrcFrameCollection : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                            public ATL::IDispatchImpl<Pixelbank::IMrcFrameCollection, &__uuidof(Pixelbank::IMrcFrameCollection),
                                                      &Pixelbank::LIBID_Pixelbank, 1, 0> {
public:
    BEGIN_COM_MAP(CMrcFrameCollection)
        COM_INTERFACE_ENTRY(Pixelbank::IMrcFrameCollection)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    std::shared_ptr<State> m_state;

    HRESULT get_Count(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *count = static_cast<LONG>(m_state->frames.size());
        return S_OK;
    }
    // The layout outlasts Close and Open, so without frames the answer is 0 and not the width of
    // an earlier file. get_Height does the same.
    HRESULT get_Width(LONG* width) override
    {
        if (!width)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *width = m_state->frames.empty() ? 0 : m_state->layout.width;
        return S_OK;
    }
    HRESULT get_Height(LONG* height) override
    {
        if (!height)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *height = m_state->frames.empty() ? 0 : m_state->layout.height;
        return S_OK;
    }

    // Checks, copies and metadata come first and the shared state changes only at the end, so a
    // refused or failed frame leaves the file's format and its earlier frames as they were. The
    // mutex is held throughout, so two Adds cannot both take themselves for the first frame.
    HRESULT Add(Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata) override
    {
        if (const HRESULT injected = InjectedFailure(kCollectionOffset + 4); FAILED(injected))
            return Error(injected, L"The frame collection's Add fails (test control).");
        if (!image)
            return E_POINTER;
        State& state = *m_state;
        std::lock_guard lock(state.mutex);
        if (!state.open)
            return Error(E_UNEXPECTED, L"The MRC writer is not open.");
        RawImageLayout layout;
        HRESULT hr = ReadLayout(image, layout, nullptr);
        if (FAILED(hr))
            return hr;
        const LONG mode = ModeOf(layout.encoding, layout.bitsPerPixel);
        if (mode < 0)
            return Error(E_INVALIDARG, L"An MRC file cannot hold images of encoding " + std::to_wstring(layout.encoding) +
                                           L" with " + std::to_wstring(layout.bitsPerPixel) + L" bits per pixel.");
        if (layout.width <= 0 || layout.height <= 0)
            return Error(E_INVALIDARG, L"An MRC frame needs pixels.");
        // Compared with the source type and not the file's: after 8-bit unsigned frames a 16-bit
        // unsigned one is refused, although both would be written in mode 6.
        if (!state.frames.empty() &&
            (layout.width != state.layout.width || layout.height != state.layout.height ||
             layout.encoding != state.sourceEncoding || layout.bitsPerPixel != state.sourceBits))
            return Error(E_INVALIDARG, L"Every frame of an MRC file has the size and pixel type of the first (" +
                                           std::to_wstring(state.layout.width) + L" x " +
                                           std::to_wstring(state.layout.height) + L").");
        Frame frame;
        const bool widen = layout.bitsPerPixel == 8 && layout.encoding == 0;
        const LONG stored = StoredBits(layout.encoding, layout.bitsPerPixel);
        const LONG bits = widen ? 16 : stored;
        // An unsigned 8-bit pixel takes 1 byte in and 2 out, a 12-bit one 2 and 2, a float 4 and
        // 4.
        const std::size_t inBytes = static_cast<std::size_t>(stored / 8);
        const std::size_t outBytes = static_cast<std::size_t>(bits / 8);
        try {
            frame.pixels.resize(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height) * outBytes);
        } catch (...) {
            return Error(E_OUTOFMEMORY, L"Not enough memory for an MRC frame.");
        }
        {
            // The inner scope lets go of the source's buffer before the metadata is read.
            ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
            hr = image->LockRead(0, 1.0, &buffer);
            if (FAILED(hr))
                return hr;
            const BYTE* base = buffer->GetPointer(0);
            BYTE* out = frame.pixels.data();
            for (LONG y = 0; y < layout.height; ++y)
                for (LONG x = 0; x < layout.width; ++x, out += outBytes) {
                    const BYTE* in = base + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x;
                    if (widen) {
                        // Widening keeps the value: 200 stays 200 in 16 bits and is not stretched
                        // to the larger range.
                        const std::uint16_t value = *in;
                        std::memcpy(out, &value, 2);
                    } else {
                        std::memcpy(out, in, inBytes);
                    }
                }
        }
        ReadMetadata(metadata, frame);
        // The first frame fixes the format that later ones are checked against. The layout
        // describes the packed and possibly widened pixels, since WriteMrcStackAt walks them by
        // its strides.
        if (state.frames.empty()) {
            state.layout = PackedLayout(layout.width, layout.height, bits, widen ? 0 : layout.encoding);
            state.sourceEncoding = layout.encoding;
            state.sourceBits = layout.bitsPerPixel;
            state.mode = mode;
        }
        state.frames.push_back(std::move(frame));
        return S_OK;
    }
};

// Open records the target, the collection from get_Frames gathers copies of the frames, and Close
// writes the file. Nothing is created on disk before Close. After it the same object can be opened
// again.
class CMrcWriter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                   public ATL::IDispatchImpl<Pixelbank::IMrcWriter, &__uuidof(Pixelbank::IMrcWriter),
                                             &Pixelbank::LIBID_Pixelbank, 1, 0> {
public:
    BEGIN_COM_MAP(CMrcWriter)
        COM_INTERFACE_ENTRY(Pixelbank::IMrcWriter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    std::shared_ptr<State> m_state = std::make_shared<State>();
    ATL::CComPtr<Pixelbank::IMrcFrameCollection> m_frames;

    HRESULT get_Path(BSTR* path) override
    {
        std::lock_guard lock(m_state->mutex);
        return Text(m_state->path, path);
    }
    HRESULT get_FrameCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *count = static_cast<LONG>(m_state->frames.size());
        return S_OK;
    }
    HRESULT get_IsOpen(VARIANT_BOOL* open) override
    {
        if (!open)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *open = m_state->open ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Still gives the mode of the last file after Close; the next Open sets it back to -1.
    HRESULT get_Mode(LONG* mode) override
    {
        if (!mode)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *mode = m_state->mode;
        return S_OK;
    }
    HRESULT get_ExtendedBytesPerFrame(LONG* bytes) override
    {
        if (!bytes)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        *bytes = m_state->blockBytes;
        return S_OK;
    }
    // The same number that WriteMrcStackAt puts in the header, so the two have to change together.
    HRESULT get_Version(LONG* version) override
    {
        if (!version)
            return E_POINTER;
        *version = 20140;
        return S_OK;
    }
    // Has to match the type that Close hands over for the header.
    HRESULT get_ExtendedType(BSTR* type) override { return Text(L"QYRM", type); }

    // The arguments and the folder are checked before the state is touched, so a failed Open
    // leaves the writer as it was. Opening a writer that is already open is refused, which
    // protects frames not yet written.
    HRESULT Open(BSTR path, LONG extendedBytesPerFrame, LONG openMode) override
    {
        if (const HRESULT injected = InjectedFailure(6); FAILED(injected))
            return Error(injected, L"The MRC writer's Open fails (test control).");
        if (!path || SysStringLen(path) == 0)
            return Error(E_INVALIDARG, L"The MRC writer needs a path.");
        if (extendedBytesPerFrame < kMinimumBlock || extendedBytesPerFrame > kMaximumBlock)
            return Error(E_INVALIDARG, L"The extended header block of an MRC frame holds 64 to 65536 bytes.");
        if (openMode != 1)
            return Error(E_INVALIDARG, L"The MRC writer opens in mode 1 (create) only.");
        const std::wstring wide(path, SysStringLen(path));
        const std::string narrow = Win32Text::ToUtf8(wide);
        namespace fs = std::filesystem;
        const fs::path target(narrow);
        std::error_code ec;
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        if (!fs::is_directory(folder, ec))
            return Error(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), L"The folder of '" + wide + L"' does not exist.");
        std::lock_guard lock(m_state->mutex);
        if (m_state->open)
            return Error(E_UNEXPECTED, L"The MRC writer is already open on '" + m_state->path + L"'.");
        m_state->open = true;
        m_state->path = wide;
        m_state->narrowPath = narrow;
        m_state->blockBytes = extendedBytesPerFrame;
        // The layout and source type need no reset: with no frames left, the next Add overwrites
        // them.
        m_state->mode = -1;
        m_state->frames.clear();
        return S_OK;
    }

    // Closing a writer that is not open succeeds and does nothing, and closing one without frames
    // writes no file. The mutex stays held while the file is written, so Add and the getters wait
    // for it.
    HRESULT Close() override
    {
        if (const HRESULT injected = InjectedFailure(3); FAILED(injected))
            return Error(injected, L"The MRC writer's Close fails (test control).");
        std::lock_guard lock(m_state->mutex);
        State& state = *m_state;
        if (!state.open)
            return S_OK;
        // Cleared before writing, and the frames go whatever the result: after a failed write the
        // writer is closed, and another Close gives S_OK without trying again.
        state.open = false;
        if (state.frames.empty())
            return S_OK;
        MrcStackExtras extras;
        // The header has one cell for the whole stack, taken from the first frame; the sizes of
        // the others appear only in their own blocks. WriteMrcStackAt turns metres into angstroms:
        // 1000 pixels of 2e-10 m give a cell 2000 long.
        const Frame& first = state.frames.front();
        // A diffractogram's frequency steps give no cell in angstroms: its cell is in pixels.
        if (first.hasPixelSize && !first.reciprocal) {
            extras.pixelSizeX = first.pixelSizeX;
            extras.pixelSizeY = first.pixelSizeY;
        }
        extras.extendedType = "QYRM";
        extras.extendedHeader = ExtendedHeader(state);
        // These pointers lead into the frames' own vectors, so the frames may be cleared only
        // after WriteMrcStack has returned.
        std::vector<const BYTE*> sections;
        for (const Frame& frame : state.frames)
            sections.push_back(frame.pixels.data());
        const HRESULT hr = WriteMrcStack(state.layout, sections, state.narrowPath, extras);
        state.frames.clear();
        return hr;
    }

    // The collection is made at the first request and kept, so later calls return the same object.
    // It refers to the state and not to the writer, which avoids a cycle of references that would
    // keep both alive.
    HRESULT get_Frames(Pixelbank::IMrcFrameCollection** frames) override
    {
        if (const HRESULT injected = InjectedFailure(10); FAILED(injected))
            return Error(injected, L"The MRC writer's frame collection fails (test control).");
        if (!frames)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        if (!m_frames) {
            const HRESULT hr = detail::CreateInitialisedObject<CMrcFrameCollection>(
                [&](CMrcFrameCollection& object) { object.m_state = m_state; }, &m_frames.p);
            if (FAILED(hr))
                return hr;
        }
        *frames = m_frames;
        (*frames)->AddRef();
        return S_OK;
    }
};

} // namespace PixelbankStandIn::mrcwriter

HRESULT PixelbankStandIn::detail::CreateMrcWriterObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<mrcwriter::CMrcWriter>(iid, ppv);
}

// A failing code is returned by that method from now on, and a success code removes the entry. The
// methods that ask are Close at 3, Open at 6, get_Frames at 10 and the collection's Add at 104.
void PixelbankStandIn::MrcWriterTestControls::FailMethod(int position, HRESULT hr)
{
    mrcwriter::FailureControls& controls = mrcwriter::failureControls();
    std::lock_guard lock(controls.mutex);
    if (SUCCEEDED(hr))
        controls.failures.erase(position);
    else
        controls.failures[position] = hr;
}

void PixelbankStandIn::MrcWriterTestControls::SetRegistered(bool registered)
{
    detail::SetMrcWriterRegistered(registered);
}

void PixelbankStandIn::MrcWriterTestControls::Reset()
{
    {
        // The inner block gives the mutex back before the registration is changed, so that call
        // runs without it.
        mrcwriter::FailureControls& controls = mrcwriter::failureControls();
        std::lock_guard lock(controls.mutex);
        controls.failures.clear();
    }
    SetRegistered(true);
}

// The member numbers double as the positions for FailMethod. Renumbering Close, Open, Frames or
// Add here means changing the numbers passed to InjectedFailure as well.
std::vector<ComStandIn::TypeDescription> PixelbankStandIn::detail::MrcWriterTypes()
{
    using namespace ComStandIn;
    return {
        DualInterface(__uuidof(Pixelbank::IMrcFrameCollection), L"IMrcFrameCollection",
                      {PropGet(1, L"Count", VT_I4), PropGet(2, L"Width", VT_I4), PropGet(3, L"Height", VT_I4),
                       Method(4, L"Add", {In(L"image", PtrTo(L"IRawImage2")), In(L"metadata", VT_DISPATCH)})}),
        DualInterface(__uuidof(Pixelbank::IMrcWriter), L"IMrcWriter",
                      {PropGet(1, L"Path", VT_BSTR), PropGet(2, L"FrameCount", VT_I4), Method(3, L"Close"),
                       PropGet(4, L"IsOpen", VT_BOOL), PropGet(5, L"Mode", VT_I4),
                       Method(6, L"Open", {In(L"path", VT_BSTR), In(L"extendedBytesPerFrame", VT_I4), In(L"openMode", VT_I4)}),
                       PropGet(7, L"ExtendedBytesPerFrame", VT_I4), PropGet(8, L"Version", VT_I4),
                       PropGet(9, L"ExtendedType", VT_BSTR), PropGet(10, L"Frames", PtrTo(L"IMrcFrameCollection"))}),
    };
}
