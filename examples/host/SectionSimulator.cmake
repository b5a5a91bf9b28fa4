# The simulator section: the plug-in's simulator models on the simulated microscope — the sample
# name set through the instrument's simulation object, the screen-camera model's image written as
# TIFF before and after a beam shift, and the modelled screen current at spot sizes 1 and 2.
find_package(TIFF REQUIRED)
list(APPEND QYR_HOST_LIBS orrery_core_headers "$<FILTER:$<TARGET_OBJECTS:Orrery_core>,EXCLUDE,com-errors|[.]gch$>"
     platform_instrument_server Keelson com_errors platform_win32_testing Platform::Clock Platform::Pixelbank TIFF::TIFF)
list(APPEND QYR_HOST_DEPENDS Orrery_core)
