// The metadata document in its XML form, as the TIFF reader hands its field to the record:
// Record::DeserializeFromString. Its interface allows std::runtime_error (the size and depth
// limits, boost's parser and path errors all derive from it).

#include "FuzzSupport.h"

#include "Metadata/Metadata.h"
#include "MetadataSerializer/MetadataSerializer.h"

#include <stdexcept>

#ifndef QYR_METADATA_FUZZ_TYPE
#define QYR_METADATA_FUZZ_TYPE Xml
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::Oskel::MetadataSerializer;
    Qyr::MetadataLib::Metadata metadata;
    Record record(metadata);
    try {
        record.DeserializeFromString(FuzzSupport::AsText(data, size), QYR_METADATA_FUZZ_TYPE);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // What was read must write again: the writer takes whatever the reader accepted.
    record.SerializeToString(QYR_METADATA_FUZZ_TYPE);
    return 0;
}
