#pragma once
// Small name tables used around the features: quantification settings types and modes, the
// segments of a segmented STEM detector and the DPC components.

#include "ExperimentExport.h"

#include "Types/DetectorType.h"
#include "Types/DpcType.h"
#include "Types/QuantificationMode.h"
#include "presenters/QuantificationOptions.h"

#include <string>

namespace Qyr::Oskel::Types {

// "Spectrum Image", "Integrated Spectrum", "Spectrum Profile"; "Unknown" for other values.
EXPERIMENT_EXPORT std::wstring QuantificationSettingsTypeName(QuantificationSettingsType type);
// "int", "net", "at", "wt"; "unknown type" for other values.
EXPERIMENT_EXPORT std::wstring QuantificationModeName(QuantificationMode mode);
// Segments 1-4 are "A" to "D", 5 "A - C", 6 "B - D"; other indices give an empty name.
EXPERIMENT_EXPORT std::string SegmentName(int index);
// The name of a DPC component from the table of DPC image names. An unknown component is added
// to the table with an empty name (safe from several threads at once).
EXPERIMENT_EXPORT std::string DpcComponentName(DpcType component);
// Whether the index names one of the four segments (1 to 4).
EXPERIMENT_EXPORT bool IsSingleSegment(int index);
// Whether the detector is a segment or segment-difference detector.
EXPERIMENT_EXPORT bool IsSegmentDetector(const DetectorType& detector);

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {

// The title of a DPC type's display: the DPC image name table ("A - C", "B - D", "iDPC", "dDPC",
// "DPC"); an empty title for the others.
inline std::string DpcTypeTitles(Types::DpcType type)
{
    return Types::DpcComponentName(type);
}

// The name of a DPC input type, from the segment name table: the segments 1 to 4 "A" to "D",
// 5 "A - C", 6 "B - D"; an empty text for the computed images and every other value.
inline std::string DpcTypeToString(Types::DpcType type)
{
    return Types::SegmentName(static_cast<int>(type));
}

} // namespace Qyr::Oskel::Presenter
