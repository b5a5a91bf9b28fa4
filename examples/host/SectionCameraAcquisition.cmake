# The camera-acquisition section: a camera context and task through the plug-in's instrument on the
# simulated instrument server, frames read from the context's output through the pipeline, and the
# counting camera's dose-fraction files.
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock platform_pipeline platform_pixelbank metadata_com)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
