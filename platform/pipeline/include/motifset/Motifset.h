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
