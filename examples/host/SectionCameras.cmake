# The cameras section: the camera collection, a camera's movements and properties, the screen
# camera, reference images, aligned raster sizes and camera lengths through the plug-in's
# instrument, on the simulated instrument server.
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
