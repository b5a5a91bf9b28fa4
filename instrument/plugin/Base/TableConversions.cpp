// The table-driven conversions of the camera and detector enumerations, each over its constant
// table.
#include "Base/TableConversions.h"

#include "Base/ConstantTables.h"

namespace Qyr::Tem::Kelvo {

namespace AcquisitionCameraLib = Rask4::Com::RaskAcquisitionCameraLib;
namespace AcquisitionCoreLib = Rask4::Com::RaskAcquisitionLib;

// The instance of the pair From, To reads `table`.
#define QYR_TABLE_CONVERSION(From, To, table)                                                                          \
    template <>                                                                                                        \
    To Convert<From, To>(From value)                                                                                   \
    {                                                                                                                  \
        return Convert<From, To>(value, table);                                                                        \
    }

// Defines eight full specializations of the one-argument Convert, each handing its value and the
// named table to the two-argument Convert, so the lookup and its failure on a missing entry live
// in one place. ImageFileFormat and DoseFractionsDataFormat go both ways over one table each, so
// one edit to a row changes both directions. The acquisition-task and task states are two server
// types that share TaskStateTable. The order From, To matters: swapping the two defines another
// specialization and leaves the one declared in the header without a body, which shows only at
// link time.
QYR_TABLE_CONVERSION(AcquisitionCoreLib::enInsertionState, DetectorInsertionState, DetectorInsertionStateTable)
QYR_TABLE_CONVERSION(ImageFileFormat, AcquisitionCameraLib::enImageFileFormat, ImageFileFormatTable)
QYR_TABLE_CONVERSION(AcquisitionCameraLib::enImageFileFormat, ImageFileFormat, ImageFileFormatTable)
QYR_TABLE_CONVERSION(DoseFractionsDataFormat, AcquisitionCameraLib::enDoseFractionsDataFormat, DoseFractionsDataFormatTable)
QYR_TABLE_CONVERSION(AcquisitionCameraLib::enDoseFractionsDataFormat, DoseFractionsDataFormat, DoseFractionsDataFormatTable)
QYR_TABLE_CONVERSION(AcquisitionCameraLib::enRecordingTaskState, CameraRecordingTaskState, CameraRecordingTaskStateTable)
QYR_TABLE_CONVERSION(AcquisitionCoreLib::enAcquisitionTaskState, TaskState, TaskStateTable)
QYR_TABLE_CONVERSION(Rask4::Com::RaskAcquisitionCoreLib::enTaskState, TaskState, TaskStateTable)

#undef QYR_TABLE_CONVERSION

} // namespace Qyr::Tem::Kelvo
