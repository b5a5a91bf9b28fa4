# Gantry's access: the tuning product's text log, the platform client over the simulated
# instrument server with Orrery loaded from Gantry's folder, and the simulation factory's test images.
list(APPEND QYR_HOST_LIBS Gantry Ledgerly Keelson orrery_interfaces platform_instrument_server platform_pixelbank platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
