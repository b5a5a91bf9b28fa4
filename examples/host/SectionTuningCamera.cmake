# The tuning-camera section: the tuning product's camera acquisitions on the simulated instrument
# server, through Gantry's access with Orrery loaded from Gantry's folder, in simulated time.
list(APPEND QYR_HOST_LIBS Tunewright_objects PrismoConfigurationBase Gantry Ledgerly Keelson orrery_interfaces platform_instrument_server platform_win32_testing platform_clock)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
