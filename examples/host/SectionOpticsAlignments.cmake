# The optics-alignments section: the tuning product's alignment save and rollback through the
# plug-in's optics-alignments facade, on the simulated instrument server. The host builds in the
# COM error helpers itself, so it takes the plug-in core's objects without their copies (and
# without the precompiled header, which the object list names in a build with them).
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
