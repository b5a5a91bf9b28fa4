# The column section: the column's blanking, modes, beam stopper and aperture mechanisms through
# the plug-in's instrument, on the simulated instrument server.
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
