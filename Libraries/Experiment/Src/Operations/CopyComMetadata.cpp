#include "Operations/CopyComMetadata.h"

#include "CheckedCoCreateInstance.h"
#include "ComErrors/HResultException.h"

#include "MetadataLib/MetadataLib.h"

namespace Qyr::Oskel::DataModel {

ATL::CComPtr<::MetadataLib::IMetadata> CopyComMetadata(::MetadataLib::IMetadata* source)
{
    if (!source)
        return nullptr;
    auto copy = CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    if (const HRESULT hr = copy->CopyFrom(source); FAILED(hr))
        throw HResultException(hr, "Copying the metadata failed");
    return copy;
}

} // namespace Qyr::Oskel::DataModel
