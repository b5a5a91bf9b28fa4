# The scan section: the STEM detectors through the detector root, their gain event, a scan task of
# one 256 x 256 frame on HAADF and the segmented detector through the plug-in's instrument on the
# simulated instrument server, the frames written as TIFF files with Common's exporter and read back with libtiff, the
# frame's metadata read with the desktop's conversion.
find_package(TIFF REQUIRED)
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock platform_pipeline platform_pixelbank Common metadata_com TIFF::TIFF)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
