// The test control behind the critical-section initialisation of ATL objects.
#include "atlbase.h"

namespace ComAtlModuleDetail {

thread_local DWORD NextCriticalSectionFailure = 0;

} // namespace ComAtlModuleDetail

DWORD ATL::AtlInitObjectCriticalSection() noexcept
{
    const DWORD error = ComAtlModuleDetail::NextCriticalSectionFailure;
    ComAtlModuleDetail::NextCriticalSectionFailure = 0;
    return error;
}

void ComTest::FailNextObjectCriticalSectionInit(DWORD win32Error)
{
    ComAtlModuleDetail::NextCriticalSectionFailure = win32Error;
}
