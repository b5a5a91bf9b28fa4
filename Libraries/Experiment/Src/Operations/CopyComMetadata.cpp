#include "Operations/CopyComMetadata.h"

#include "CheckedCoCreateInstance.h"

#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"

namespace Qyr::Oskel::DataModel {

ATL::CComPtr<::MetadataLib::IMetadata> CopyComMetadata(::MetadataLib::IMetadata* source)
{
    if (!source)
        return nullptr;
    auto copy = CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    MetadataLib::Com::Conversion::ToComMetadata(MetadataLib::Com::Conversion::FromComMetadata(source), copy);
    return copy;
}

} // namespace Qyr::Oskel::DataModel
