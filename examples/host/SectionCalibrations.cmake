# The calibrations section: a calibration context on the simulated microscope and calibration
# server, and the calibrations kept in the registry, through the plug-in's instrument.
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
