#pragma once
// Tag types naming the pipeline's type libraries, for the event sink template: each carries its
// library's LIBID.

#include <guiddef.h>

namespace Qyr::Oskel::Pipeline {

struct StrainexLibrary {
    QYR_COM_UUID(StrainexLibrary, "8E3F1A20-4C6B-4D97-A5E2-1B7C9D0F3A11");
};

struct ConduviaLibrary {
    QYR_COM_UUID(ConduviaLibrary, "5B2D8E40-7A19-4C63-9F05-2E8D1C4B6A21");
};

} // namespace Qyr::Oskel::Pipeline
