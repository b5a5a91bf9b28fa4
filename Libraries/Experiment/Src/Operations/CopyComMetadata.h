#pragma once
// A copy of a metadata COM object: a new metadata object with the same content, so that the copy
// can be read or changed while the original goes on being used elsewhere.

#include "ExperimentExport.h"

#include <atlbase.h>

namespace MetadataLib {
struct IMetadata;
}

namespace Qyr::Oskel::DataModel {

// A new metadata object told to copy the source's content (its first interface operation). A null
// source gives null. A failed creation raises HResultException "CoCreateInstance(" with the class
// id, a failed copy HResultException with the copy's HRESULT.
EXPERIMENT_EXPORT ATL::CComPtr<::MetadataLib::IMetadata> CopyComMetadata(::MetadataLib::IMetadata* source);

} // namespace Qyr::Oskel::DataModel
