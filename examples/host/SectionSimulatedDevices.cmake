# The simulated-devices section: the screen camera and the screen current switched to simulation by
# a configuration beside the host, the tuning's acquisitions from a TIFF series and a model.
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock Platform::Pixelbank Platform::Pipeline)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
