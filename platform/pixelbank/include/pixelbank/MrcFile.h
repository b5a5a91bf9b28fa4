#pragma once
// The raw-image library's MRC writer (MRC2014, one section): the one writer of MRC files for every
// part of the system that writes them.

#include "pixelbank/Pixelbank.h"

#include <string>
#include <vector>

namespace PixelbankStandIn {

// Writes one image as an MRC2014 file of one section at `path` (UTF-8): a 1024-byte header
// (NX, NY, NZ = 1, the mode, MX/MY/MZ = NX/NY/1, cell lengths NX, NY, 1 and angles 90, axes
// 1/2/3, DMIN/DMAX/DMEAN/RMS of the finite pixels, "MAP ", little-endian stamp 0x44 0x44,
// NVERSION 20140), then the rows from row 0, x fastest. NaN and infinite pixels are left out of
// the statistics; without a finite pixel they are marked undetermined as MRC2014 defines it
// (DMAX < DMIN, DMEAN below both, RMS < 0). Modes: 0 (signed 8-bit, encoding 1), 1 (signed
// 16-bit), 2 (32-bit float, encoding 2) and 6 (unsigned 16-bit, encoding 0). Any other format is
// E_INVALIDARG with error information: callers convert first. A file that cannot be opened,
// written or closed is E_FAIL with error information naming it, what failed and why. The file is
// written beside its name and takes the name whole (Win32Save::SafeSave): a failure removes what
// was written and leaves an earlier file under the name as it was; a file this process may not
// write is refused ("Permission denied"), never replaced. A device behind the name is written
// through.
HRESULT WriteMrcFile(const RawImageLayout& layout, const BYTE* pixels, const std::string& path);
// The same for a stack: one section per image (all of `layout`), NZ = MZ = the number of sections,
// the third cell length that number, the statistics over every section.
HRESULT WriteMrcStack(const RawImageLayout& layout, const std::vector<const BYTE*>& sections, const std::string& path);

// What a stack may carry besides its pixels.
struct MrcStackExtras {
    // The pixel size in metres (0: none). With one, the cell lengths are the sizes times the
    // pixel size in angstroms; without, the sizes in pixels.
    double pixelSizeX = 0.0;
    double pixelSizeY = 0.0;
    // The extended header (NSYMBT = its size) written after the 1024-byte header, and its type
    // (EXTTYP, four characters; empty: none).
    std::string extendedType;
    std::vector<char> extendedHeader;
};
HRESULT WriteMrcStack(const RawImageLayout& layout, const std::vector<const BYTE*>& sections, const std::string& path,
                      const MrcStackExtras& extras);
// For a caller that saves the file itself (Win32Save::SafeSave): writes the stack at `at` (its
// temporary), naming `path`, the file it saves, in the error information; after a failure the
// caller removes what was written at `at`. An empty `at` is WriteMrcStack: the file is written
// beside `path` and then takes its place whole.
HRESULT WriteMrcStackAt(const RawImageLayout& layout, const std::vector<const BYTE*>& sections, const std::string& path,
                        const std::string& at, const MrcStackExtras& extras);

} // namespace PixelbankStandIn
