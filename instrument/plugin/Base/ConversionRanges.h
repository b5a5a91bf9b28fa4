#pragma once
// The enumeration pairs the core converts with enum_cast, each an identity on its range: the scan
// records' enumerations against the pattern libraries', lens identifiers both ways, and the
// cameras' fractionation types from the server.

#include "Core/EnumCast.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/ConvertedEnumerations.h"
#include "Kelvo/ScanPattern.h"
#include "Kelvo/Vacuum.h"
#include "Kelvo/Autoloader.h"
#include "Kelvo/Stage.h"

#include <RaskAcquisitionCameraLib/RaskAcquisitionCameraLib.h>
#include <RaskAcquisitionEdxLib/EdxStates.h>
#include <RaskLegacyLib/RaskLegacyLib.h>
#include <RaskOpticsLib/RaskDeflectors.h>
#include "Kelvo/ModeEnumerations.h"
#include "Kelvo/OpticsInterfaces.h"
#include <RaskOpticsLib/LensIds.h>
#include <RaskVacuumLib/RaskVacuumStates.h>
#include <RaskAutoLoaderLib/RaskAutoLoaderLib.h>
#include <RaskStageLib/RaskStageLib.h>
#include <Velloran/Velloran.h>

#define QYR_ENUM_CAST_BOTH_WAYS(Ours, Theirs, first, last)                                                 \
    QYR_ENUM_CAST_RANGE(Ours, Theirs, first, last);                                                        \
    QYR_ENUM_CAST_RANGE(Theirs, Ours, first, last)

QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::SynchronizationSourceType, Motifset::SynchronizationSourceType, 0, 6);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::ScanSynchronizationType, Velloran::ScanSynchronizationType, 0, 3);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::LineScanOrientationType, Motifset::ScanOrientation, 0, 1);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::LineScanDirectionType, Motifset::ScanDirection, 0, 1);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::FrameScanDirectionType, Motifset::ScanDirection, 0, 1);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::ScanTypeType, Motifset::ScanType, 0, 1);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::LensId, Qyr::Tem::Rask4::Com::RaskOpticsLib::enLensId, 0, 9);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CameraFractionationType,
                    Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enFractionationType, 0, 3);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CameraLocation, Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enCameraLocation, 0, 3);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::CameraShutter, Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enCameraShutter, 0, 3);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CameraCorrectionMode, Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enCameraCorrectionMode, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enCameraCorrectionMode, Qyr::Tem::Kelvo::CameraCorrectionMode, 0, 2);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::CameraAcquisitionMode, Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enCameraAcquisitionMode, 0, 1);
// The screen camera's legacy correction modes both ways, its legacy acquisition state (0 idle, 1
// active) to the task state, and the legacy context's own acquisition mode (checked on writing).
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::CameraCorrectionMode, Qyr::Tem::Rask4::Com::RaskLegacyLib::enCorrectionMode, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::TaskState, Qyr::Tem::Rask4::Com::RaskLegacyLib::enCameraAcquisitionState, 0, 1);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CameraAcquisitionMode, Qyr::Tem::Kelvo::CameraAcquisitionMode, 0, 1);

// The vacuum states from the server, and the AC deflectors of the hardware correction to it
// (the target type first).
QYR_ENUM_CAST_RANGE(Qyr::Tem::Rask4::Com::RaskOpticsLib::enAcDeflector, Qyr::Tem::Kelvo::AcDeflector, 0, 7);

// The X-ray detector's shutter and cooling states, both ways (the same numbers, 0 to 5).
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::EdsShutterState, Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib::enEdsShutterState, 0, 5);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::EdsTemperatureControlState,
                        Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib::enEdsTemperatureControlState, 0, 5);

// The vacuum system's states from the server.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::VacuumState, Qyr::Tem::Rask4::Com::RaskVacuumLib::enVacuumState, 0, 6);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ColumnValvesState, Qyr::Tem::Rask4::Com::RaskVacuumLib::enColumnValvesState, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::GaugeState, Qyr::Tem::Rask4::Com::RaskVacuumLib::enGaugeState, 0, 4);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::BufferCycleState, Qyr::Tem::Rask4::Com::RaskVacuumLib::enBufferCycleState, 0, 4);

// The stage's states, holder types and units from the server; an axis to the server (single bits
// only: the stage's axis cast refuses the numbers between them before this range is asked).
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::StageState, Qyr::Tem::Rask4::Com::RaskStageLib::enStageState, 0, 4);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::HolderType, Qyr::Tem::Rask4::Com::RaskStageLib::enHolderType, 0, 5);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::MeasurementUnitType, Qyr::Tem::Rask4::Com::RaskStageLib::enMeasurementUnitType, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Rask4::Com::RaskStageLib::enStageAxes, Qyr::Tem::Kelvo::StageAxis, 1, 16);

// The autoloader's enumerations from the server, and the slot and progress message to it. The
// slots 1 to 12, 100 and 101: the sample manager's slot casts refuse 13 to 99 before this range
// is asked.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::AutoloaderFeatureStatus, Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enAutoloaderFeatureStatus, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::AutoloaderState, Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enAutoloaderState, 1, 15);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::SampleManagerActions, Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enSampleManagerActions, 0, 5);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::StatusDetails, Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enStatusDetails, 0, 47);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CassetteSlotState, Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enCassetteSlotState, 0, 3);
QYR_ENUM_CAST_BOTH_WAYS(Qyr::Tem::Kelvo::AutoloaderSlotInfo, Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enAutoloaderSlotInfo, 1, 101);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::TemperatureState, Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enTemperatureState, 1, 10);

#undef QYR_ENUM_CAST_BOTH_WAYS
