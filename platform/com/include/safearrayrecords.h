#pragma once
// SAFEARRAYs of records of the caller's own size (16-byte vectors, for example), as Windows makes
// them: SafeArrayAllocDescriptor gives a zeroed descriptor of cDims dimensions without element
// type; the caller sets cbElements and rgsabound (last dimension first); SafeArrayAllocData makes
// the zeroed elements. SafeArrayDestroy frees both. (Declared apart from oleauto.h, where Windows
// has them, to keep that widely included header unchanged.)

#include "oleauto.h"

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocData(SAFEARRAY* psa);
