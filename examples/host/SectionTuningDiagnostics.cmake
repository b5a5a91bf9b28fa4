# The tuning tasks' image measures and diagnostics run folder (Tunewright), on a frame taken through
# the tuning camera path on the simulated microscope (Gantry's access with Orrery, in simulated
# time) and the raw-image library's images and files.
list(APPEND QYR_HOST_LIBS Tunewright_objects PrismoConfigurationBase Gantry Ledgerly Keelson orrery_interfaces platform_instrument_server platform_win32_testing platform_clock platform_pixelbank)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
