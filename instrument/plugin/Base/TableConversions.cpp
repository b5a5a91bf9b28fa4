// The table-driven conversions of the camera and detector enumerations, each over its constant
// table.
#include "Base/TableConversions.h"

#include "Base/ConstantTables.h"

namespace Qyr::Tem::Kelvo {

namespace AcquisitionCameraLib = Rask4::Com::RaskAcquisitionCameraLib;
namespace AcquisitionCoreLib = Rask4::Com::RaskAcquisitionLib;

template <>
DetectorInsertionState Convert<AcquisitionCoreLib::enInsertionState, DetectorInsertionState>(AcquisitionCoreLib::enInsertionState value)
{
    return Convert<AcquisitionCoreLib::enInsertionState, DetectorInsertionState>(value, DetectorInsertionStateTable);
}

template <>
AcquisitionCameraLib::enImageFileFormat Convert<ImageFileFormat, AcquisitionCameraLib::enImageFileFormat>(ImageFileFormat value)
{
    return Convert<ImageFileFormat, AcquisitionCameraLib::enImageFileFormat>(value, ImageFileFormatTable);
}

template <>
ImageFileFormat Convert<AcquisitionCameraLib::enImageFileFormat, ImageFileFormat>(AcquisitionCameraLib::enImageFileFormat value)
{
    return Convert<AcquisitionCameraLib::enImageFileFormat, ImageFileFormat>(value, ImageFileFormatTable);
}

template <>
AcquisitionCameraLib::enDoseFractionsDataFormat Convert<DoseFractionsDataFormat, AcquisitionCameraLib::enDoseFractionsDataFormat>(DoseFractionsDataFormat value)
{
    return Convert<DoseFractionsDataFormat, AcquisitionCameraLib::enDoseFractionsDataFormat>(value, DoseFractionsDataFormatTable);
}

template <>
DoseFractionsDataFormat Convert<AcquisitionCameraLib::enDoseFractionsDataFormat, DoseFractionsDataFormat>(AcquisitionCameraLib::enDoseFractionsDataFormat value)
{
    return Convert<AcquisitionCameraLib::enDoseFractionsDataFormat, DoseFractionsDataFormat>(value, DoseFractionsDataFormatTable);
}

template <>
CameraRecordingTaskState Convert<AcquisitionCameraLib::enRecordingTaskState, CameraRecordingTaskState>(AcquisitionCameraLib::enRecordingTaskState value)
{
    return Convert<AcquisitionCameraLib::enRecordingTaskState, CameraRecordingTaskState>(value, CameraRecordingTaskStateTable);
}

} // namespace Qyr::Tem::Kelvo
