#pragma once
// Motifset: the pattern data library's enumerations (value n of each is what the instrument's
// scan settings call n).

#include <oaidl.h>

namespace Motifset {

// {6C4A9E21-0D3B-4F57-8A19-7E2B5C0D9F31}: ours.
inline constexpr GUID LIBID_Motifset = {0x6C4A9E21, 0x0D3B, 0x4F57, {0x8A, 0x19, 0x7E, 0x2B, 0x5C, 0x0D, 0x9F, 0x31}};

enum SynchronizationSourceType : LONG {
    SynchronizationSourceType_None = 0,
    SynchronizationSourceType_Line = 1,
    SynchronizationSourceType_Frame = 2,
    SynchronizationSourceType_Pixel = 3,
    SynchronizationSourceType_External = 4,
    SynchronizationSourceType_Mains = 5,
    SynchronizationSourceType_Camera = 6,
};

enum ScanType : LONG { ScanType_Raster = 0, ScanType_Serpentine = 1 };
enum ScanDirection : LONG { ScanDirection_Forward = 0, ScanDirection_Backward = 1 };
enum ScanOrientation : LONG { ScanOrientation_Horizontal = 0, ScanOrientation_Vertical = 1 };

} // namespace Motifset

#include "MetadataLib/MetadataLib.h"

namespace Motifset {

// The entries of a positions list as one writable byte range (8 bytes per entry).
struct IPositionEntries : IUnknown {
    QYR_COM_UUID(IPositionEntries, "6C4A9E22-0D3B-4F57-8A19-7E2B5C0D9F31");
    // Position 3: entries [first, first + count) as [begin, end); E_INVALIDARG outside the list.
    virtual HRESULT GetRange(LONG first, LONG count, BYTE** begin, BYTE** end) = 0;
};

// Sample positions of a pattern; entry layout: x and y as unsigned 16-bit fractions of 65535, an
// unsigned 16-bit weight, two bytes of flags.
struct IPositionsList : IDispatch {
    QYR_COM_UUID(IPositionsList, "9F9EAC1B-670C-4F14-9407-A20E71F65D4E");
    virtual HRESULT get_Count(LONG* count) = 0;                      // 7
    virtual HRESULT put_Count(LONG count) = 0;                       // 8: new entries are zero
    virtual HRESULT get_Entries(IPositionEntries** entries) = 0;     // 9
};

struct IPatternDefinition : IDispatch {
    QYR_COM_UUID(IPatternDefinition, "4AE65366-2F39-4FEF-A56B-20C152376D82");
    virtual HRESULT get_Positions(IPositionsList** positions) = 0;   // 7
    virtual HRESULT get_SampleCount(LONG* count) = 0;                // 8
    virtual HRESULT get_ScanType(LONG* type) = 0;                    // 9
    // 10: the positions list (copied), scan type, scan direction, orientation (16-bit) and the
    // number of repetitions (at least 1).
    virtual HRESULT SetPositions(IPositionsList* positions, LONG scanType, LONG direction, SHORT orientation,
                                 LONG repetitions) = 0;
};

// A buffer of samples laid out by a pattern definition: kind 0 signed integer, 1 unsigned
// integer, 2 floating point; 8 to 64 bits (kind 2: 32 or 64).
struct IRawPatternAcquisitionBuffer : IUnknown {
    QYR_COM_UUID(IRawPatternAcquisitionBuffer, "6C4A9E23-0D3B-4F57-8A19-7E2B5C0D9F31");
    virtual HRESULT GetSamples(void** samples) = 0;
    virtual HRESULT get_SampleCount(LONG* count) = 0;
    virtual HRESULT get_SampleKind(LONG* kind) = 0;
    virtual HRESULT get_BitsPerSample(LONG* bits) = 0;
    virtual HRESULT get_Metadata(MetadataLib::IMetadata** metadata) = 0;
    virtual HRESULT put_Metadata(MetadataLib::IMetadata* metadata) = 0;
    virtual HRESULT get_Definition(IPatternDefinition** definition) = 0;
};

struct IPatternFactory : IDispatch {
    QYR_COM_UUID(IPatternFactory, "E3EA83DB-9355-48D5-998C-25F0CB664FA7");
    // 7: a zeroed buffer of one sample per position (repetitions times).
    virtual HRESULT CreateBuffer(LONG kind, LONG bits, IPatternDefinition* definition,
                                 IRawPatternAcquisitionBuffer** buffer) = 0;
};

// {AE155A44-D34B-4F58-845F-ACCBB8C8DEBE}
inline constexpr CLSID CLSID_PatternFactory = {0xAE155A44, 0xD34B, 0x4F58, {0x84, 0x5F, 0xAC, 0xCB, 0xB8, 0xC8, 0xDE, 0xBE}};
// {AC23AB1E-E972-41AD-A528-E5C05A6E8873}
inline constexpr CLSID CLSID_PositionsList = {0xAC23AB1E, 0xE972, 0x41AD, {0xA5, 0x28, 0xE5, 0xC0, 0x5A, 0x6E, 0x88, 0x73}};
// {7ABC72D2-6A3F-40A3-BF1D-AE03907BFD7E}
inline constexpr CLSID CLSID_PatternDefinition = {0x7ABC72D2, 0x6A3F, 0x40A3, {0xBF, 0x1D, 0xAE, 0x03, 0x90, 0x7B, 0xFD, 0x7E}};

} // namespace Motifset
