#pragma once
// Flumen: the two ends of a pipeline link. An output end is an IPipelineSource; an input end
// links to one source at a time. Dual interfaces; positions count from QueryInterface (0), so the
// first method after IDispatch is position 7.

#include <oaidl.h>

namespace Flumen {

// {981C555B-C7CB-49B3-8AC2-0F9768F54F58}
inline constexpr GUID LIBID_Flumen = {0x981C555B, 0xC7CB, 0x49B3, {0x8A, 0xC2, 0x0F, 0x97, 0x68, 0xF5, 0x4F, 0x58}};

// An output end; no methods of its own.
struct IPipelineSource : IDispatch {
    QYR_COM_UUID(IPipelineSource, "323A2B82-96BB-4A9B-99FE-006A6907F14F");
};

// An input end.
struct IPipelineInput : IDispatch {
    QYR_COM_UUID(IPipelineInput, "7E51A0C2-3D84-4B6F-9E27-58C1D0A4B301");
    // Position 7: links to the source, replacing the old link between two frames.
    virtual HRESULT Connect(IPipelineSource* source) = 0;
    // Position 8: unlinks; no frame reaches the input after it returns. S_FALSE when unlinked.
    virtual HRESULT Disconnect() = 0;
    // Position 9: the linked source (null when unlinked).
    virtual HRESULT get_Source(IPipelineSource** source) = 0;
};

// The pins of a filter with several inputs or outputs. Items are IPipelineInput or
// IPipelineSource objects (IDispatch here).
struct IPipelinePins : IDispatch {
    QYR_COM_UUID(IPipelinePins, "7E51A0C3-3D84-4B6F-9E27-58C1D0A4B301");
    // Position 7: 0 for a collection of inputs, 1 for outputs.
    virtual HRESULT get_Kind(LONG* kind) = 0;
    // Position 8: the pin at a zero-based index.
    virtual HRESULT get_Item(LONG index, IDispatch** pin) = 0;
    // Position 9.
    virtual HRESULT get_Count(LONG* count) = 0;
    // Position 10: adds that many pins at the end.
    virtual HRESULT Add(LONG count) = 0;
    // Position 11: removes the pin at an index (an input is unlinked first).
    virtual HRESULT Remove(LONG index) = 0;
};

} // namespace Flumen
