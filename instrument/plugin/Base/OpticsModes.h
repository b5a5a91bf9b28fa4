#pragma once
// The checked casts between the plug-in's mode enumerations and the server's: the identity on
// each pair's range, both ways where both are converted (normalization only to the server, the
// cryo cycle only from it).

#include "Core/EnumCast.h"
#include "Kelvo/ModeEnumerations.h"

#include <RaskVacuumLib/RaskVacuumStates.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>

#define QYR_OPTICS_MODE_PAIR(Platform, ServerType, last)                                           \
    QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::Platform, Qyr::Tem::Rask4::Com::RaskOpticsLib::ServerType, 0, last); \
    QYR_ENUM_CAST_RANGE(Qyr::Tem::Rask4::Com::RaskOpticsLib::ServerType, Qyr::Tem::Kelvo::Platform, 0, last)

QYR_OPTICS_MODE_PAIR(ColumnOperatingMode, enColumnOperatingMode, 1);
QYR_OPTICS_MODE_PAIR(ObjectiveMode, enObjectiveMode, 2);
QYR_OPTICS_MODE_PAIR(ProbeMode, enProbeMode, 1);
QYR_OPTICS_MODE_PAIR(IlluminationMode, enIlluminationMode, 3);
QYR_OPTICS_MODE_PAIR(IlluminationFreeSubMode, enIlluminationFreeSubMode, 2);
QYR_OPTICS_MODE_PAIR(IlluminationProbeSubMode, enIlluminationProbeSubMode, 2);
QYR_OPTICS_MODE_PAIR(DarkFieldMode, enDarkFieldMode, 4);
QYR_OPTICS_MODE_PAIR(EftemMode, enEftemMode, 1);
QYR_OPTICS_MODE_PAIR(HolographyMode, enHolographyMode, 1);
QYR_OPTICS_MODE_PAIR(ProjectorMode, enProjectorMode, 1);
QYR_OPTICS_MODE_PAIR(ZoomMode, enZoomMode, 1);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Rask4::Com::RaskOpticsLib::enNormalization, Qyr::Tem::Kelvo::Normalization, 0, 6);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CryoCycleState, Qyr::Tem::Rask4::Com::RaskVacuumLib::enCryoCycleState, 0, 5);

#undef QYR_OPTICS_MODE_PAIR
