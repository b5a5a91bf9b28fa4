# The alignments section: the tuning product's save- and load-alignment tasks on the simulated
# instrument server, through Gantry's access with Orrery loaded from Gantry's folder.
list(APPEND QYR_HOST_LIBS Tunewright_objects PrismoConfigurationBase Gantry Ledgerly Keelson orrery_interfaces platform_instrument_server platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
