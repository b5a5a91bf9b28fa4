#pragma once
// The notifications of an X-ray acquisition, advised on its connection point: the generic task's
// three (state changed, a notification without arguments, failed), none of its own.

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdxTaskEvents : RaskAcquisitionCoreLib::ITaskEvents {
    QYR_COM_UUID(IEdxTaskEvents, "1E5D8E5C-D056-495C-B456-5894747F2D73");
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib
