#pragma once
// The table-driven conversions between the server's camera and detector enumerations and the
// plug-in's: one instance of Convert per pair, each over its value table of Base/ConstantTables
// (filled while the plug-in loads, read-only afterwards, so any thread may convert). A value
// without entry raises KelvoException "Qyr::Tem::Kelvo::Convert: Unable to map value ...", the
// value written by its name for ImageFileFormat and DoseFractionsDataFormat ("?" for one without)
// and as a number for the others.

#include "Core/Convert.h"
#include "Kelvo/ConvertedEnumerations.h"
#include "Kelvo/ModeEnumerations.h"

#include <RaskAcquisitionCameraLib/RaskAcquisitionCameraLib.h>
#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>
#include <RaskAcquisitionLib/RaskAcquisitionLib.h>

namespace Qyr::Tem::Kelvo {

// Server insertion state (0 to 4) to DetectorInsertionState.
template <>
DetectorInsertionState Convert<Rask4::Com::RaskAcquisitionLib::enInsertionState, DetectorInsertionState>(
    Rask4::Com::RaskAcquisitionLib::enInsertionState value);

// ImageFileFormat (0 to 3) to the server's image file format, and back.
template <>
Rask4::Com::RaskAcquisitionCameraLib::enImageFileFormat
Convert<ImageFileFormat, Rask4::Com::RaskAcquisitionCameraLib::enImageFileFormat>(ImageFileFormat value);
template <>
ImageFileFormat Convert<Rask4::Com::RaskAcquisitionCameraLib::enImageFileFormat, ImageFileFormat>(
    Rask4::Com::RaskAcquisitionCameraLib::enImageFileFormat value);

// DoseFractionsDataFormat (0 to 2) to the server's dose-fractions data format, and back.
template <>
Rask4::Com::RaskAcquisitionCameraLib::enDoseFractionsDataFormat
Convert<DoseFractionsDataFormat, Rask4::Com::RaskAcquisitionCameraLib::enDoseFractionsDataFormat>(DoseFractionsDataFormat value);
template <>
DoseFractionsDataFormat Convert<Rask4::Com::RaskAcquisitionCameraLib::enDoseFractionsDataFormat, DoseFractionsDataFormat>(
    Rask4::Com::RaskAcquisitionCameraLib::enDoseFractionsDataFormat value);

// Server recording-task state (0 to 2) to CameraRecordingTaskState.
template <>
CameraRecordingTaskState Convert<Rask4::Com::RaskAcquisitionCameraLib::enRecordingTaskState, CameraRecordingTaskState>(
    Rask4::Com::RaskAcquisitionCameraLib::enRecordingTaskState value);

// Server acquisition-task state (0 to 2) to TaskState.
template <>
TaskState Convert<Rask4::Com::RaskAcquisitionLib::enAcquisitionTaskState, TaskState>(Rask4::Com::RaskAcquisitionLib::enAcquisitionTaskState value);
// Server task state (0 to 2) to TaskState.
template <>
TaskState Convert<Rask4::Com::RaskAcquisitionCoreLib::enTaskState, TaskState>(Rask4::Com::RaskAcquisitionCoreLib::enTaskState value);

} // namespace Qyr::Tem::Kelvo
