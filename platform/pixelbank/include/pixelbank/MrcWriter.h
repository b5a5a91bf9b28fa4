#pragma once
// The raw-image library's MRC writer object: an MRC2014 stack written frame by frame, each frame
// with its metadata. The writer is opened on a path, frames are added through its frame
// collection, and Close writes the file (through the library's one MRC writer, MrcFile.h).
//
// Dual interfaces of the type library Pixelbank 1.0. Positions below count from the first method
// after the IDispatch block (1); the vtable slot is the position + 6.

#include "pixelbank/Pixelbank.h"

#include <MetadataLib/MetadataLib.h>

#include <string>

namespace Pixelbank {

// The frames of the open MRC file.
struct IMrcFrameCollection : IDispatch {
    QYR_COM_UUID(IMrcFrameCollection, "64FA8C80-80E9-48A0-B822-D38DB351416D");
    // 1: the frames added so far.
    virtual HRESULT get_Count(LONG* count) = 0;
    // 2, 3: the width and height of the first frame (0 before it).
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
    // 4: adds a frame (its pixels are copied under a read lock) with its metadata (may be null).
    // E_POINTER for a null image; E_UNEXPECTED when the writer is not open; E_INVALIDARG (with
    // error information) for a pixel type MRC cannot hold, or a size or type other than the
    // first frame's.
    virtual HRESULT Add(IRawImage2* image, MetadataLib::IMetadata* metadata) = 0;
};

struct IMrcWriter : IDispatch {
    QYR_COM_UUID(IMrcWriter, "B2973EB2-2E38-4ACF-A0B8-39308F204B2A");
    // 1: the path the writer was opened on (empty before).
    virtual HRESULT get_Path(BSTR* path) = 0;
    // 2: the frames added so far.
    virtual HRESULT get_FrameCount(LONG* count) = 0;
    // 3: writes the file and ends the writer. Without frames nothing is written; closing a
    // writer that is not open does nothing (S_OK). E_FAIL (with error information) when the file
    // cannot be written.
    virtual HRESULT Close() = 0;
    // 4: whether the writer is open.
    virtual HRESULT get_IsOpen(VARIANT_BOOL* open) = 0;
    // 5: the MRC mode of the frames (-1 before the first).
    virtual HRESULT get_Mode(LONG* mode) = 0;
    // 6: opens the writer on `path`. `extendedBytesPerFrame` is the size of each frame's block in
    // the extended header (at least 64, at most 65536; the callers give 1024); `openMode` 1
    // creates the file, replacing one that exists (the only mode). E_INVALIDARG for a null or
    // empty path or other values; E_UNEXPECTED when already open; the folder must exist
    // (HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)). Nothing is written before Close.
    virtual HRESULT Open(BSTR path, LONG extendedBytesPerFrame, LONG openMode) = 0;
    // 7: the block size given to Open (0 before).
    virtual HRESULT get_ExtendedBytesPerFrame(LONG* bytes) = 0;
    // 8: the MRC format version written: 20140.
    virtual HRESULT get_Version(LONG* version) = 0;
    // 9: the extended header's type: "QYRM".
    virtual HRESULT get_ExtendedType(BSTR* type) = 0;
    // 10: the frame collection of this writer (the same object on every call).
    virtual HRESULT get_Frames(IMrcFrameCollection** frames) = 0;
};

// {75B787ED-74CE-4643-A667-8C2D2378E127}
inline constexpr CLSID CLSID_MrcWriter = {0x75B787ED, 0x74CE, 0x4643, {0xA6, 0x67, 0x8C, 0x2D, 0x23, 0x78, 0xE1, 0x27}};

} // namespace Pixelbank

namespace PixelbankStandIn {

// Test controls of the MRC writer, process-wide, for the tests of its callers. Each call replaces
// the earlier setting; Reset restores the writer's own behaviour.
struct MrcWriterTestControls {
    // The writer's or collection's method at `position` (as above; the collection's Add is
    // collection position 4, given here as 100 + 4) fails with `hr` (S_OK: none fails).
    static void FailMethod(int position, HRESULT hr);
    // Removes (false) or restores (true) the writer's class registration.
    static void SetRegistered(bool registered);
    static void Reset();
};

class ScopedMrcWriterTestControls {
public:
    ScopedMrcWriterTestControls() = default;
    ~ScopedMrcWriterTestControls() { MrcWriterTestControls::Reset(); }
    ScopedMrcWriterTestControls(const ScopedMrcWriterTestControls&) = delete;
    ScopedMrcWriterTestControls& operator=(const ScopedMrcWriterTestControls&) = delete;
};

} // namespace PixelbankStandIn
