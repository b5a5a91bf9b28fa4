# The metadata document: boost property_tree (header only). The host of the root element's
# "xmlns:nil" namespace URI is a build setting; the scheme and path are fixed.
set(QYR_METADATA_SCHEMA_HOST "schemas.qyr.com" CACHE STRING "Host of the metadata document's schema namespace URI")
target_compile_definitions(Common PRIVATE QYR_METADATA_SCHEMA_HOST="${QYR_METADATA_SCHEMA_HOST}")
# The tests refuse the deep documents every reader of outside XML refuses.
set(COMMON_TEST_LIBS_MetadataSerializer qyr_xml_limits_testing)
