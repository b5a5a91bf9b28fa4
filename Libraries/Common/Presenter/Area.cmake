# The presenter templates and the signal classes are built on the data model's signal/slot core,
# which Common carries as its own copy.
target_link_libraries(Common PUBLIC fastsignals)
# Readable type names come from the shared demangler.
target_link_libraries(Common PRIVATE qyr_typenames)
