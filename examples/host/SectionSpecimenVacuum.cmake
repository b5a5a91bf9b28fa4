# The specimen and vacuum section: the vacuum's valves, gauges and evacuation and the stage's moves
# through the plug-in's instrument, on the simulated instrument server in simulated time.
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
