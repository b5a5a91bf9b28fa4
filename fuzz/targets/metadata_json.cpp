// The metadata document in its JSON form: the XML target's reading with SerializeType Json.
#define QYR_METADATA_FUZZ_TYPE Json
#include "metadata_xml.cpp"
