#pragma once
// The simulated server's optics-alignment and deflector objects, and the array forms tests give
// their arrays. Until the server's optics and deflector collection hand these objects out, tests
// and the example host make them here. The gun service is the gun object's own (kind "Source"):
// its member 1 hands out a "SourceAlignment".

#include <objbase.h>

#include <cstdint>
#include <string>

namespace Qyr::InstrumentServer {

// A new object with one reference for the caller. Kinds (for the controls): "OpticsAlignments"
// (revisions base, 3, 4, 5 and 6), "DistortionCorrection", "AcDeflectorHardwareCorrection"
// (its correction data: "AcDeflectorHardwareCorrectionData"). The deflectors come from the optics'
// deflector collection (kind "DeflectorCollection").
IUnknown* NewOpticsAlignments();

// The form of an array the server hands out, by array name: "OpticsSections" (VT_BSTR),
// "SourceSections" (VT_BSTR), "DistortionCorrectionList" (16-byte records), "SpotListArray"
// (VT_UNKNOWN point objects). Every field at its default keeps the array as the server makes it.
struct ArrayForm {
    bool null = false;              // hands out no array (null) with success
    std::uint16_t vartype = 0;      // another element type (elements then stay empty)
    int dimensions = 1;             // 2 adds a second dimension of one element
    std::int32_t lowerBound = 0;
    int count = -1;                 // another element count (extra elements stay empty)
    int nullElement = -1;           // this element is null (BSTR and object arrays)
    int foreignElement = -1;        // this element is an object that is not a point object
    std::uint32_t recordSize = 0;   // record arrays: records of this size
};
void SetArrayForm(const std::string& array, const ArrayForm& form);

// Where "SaveToFile"/"LoadFromFile" keep alignment files: the setting "Optics.AlignmentFolder"
// (UTF-8 text); empty means "Alignments" below the installation folder.

} // namespace Qyr::InstrumentServer
