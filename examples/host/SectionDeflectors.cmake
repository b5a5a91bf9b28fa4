# The deflectors section: the beam DC and AC deflectors, their alignments and the AC hardware
# corrections through the plug-in's instrument, on the simulated instrument server (libraries as
# the optics-alignments section takes them).
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
