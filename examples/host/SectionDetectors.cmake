# The detectors section: the instrument's detector root on the simulated instrument server (the
# collections, the fluorescent screen and its current, a gain reference, a recording with
# pre-recording, the temperature-control and CMOS-protector states).
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock platform_pipeline platform_pixelbank)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
