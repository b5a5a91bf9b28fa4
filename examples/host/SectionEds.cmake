# The EDS section: the X-ray detector through the detector root, made ready (inserted, cooled,
# shutter open), a live-time acquisition of one context through the plug-in's instrument on the
# simulated instrument server, and the spectrum its output received (through the pipeline's EDX
# spectrum filter).
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock platform_pipeline)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
