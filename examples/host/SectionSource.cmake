# The source section: the Orrery plug-in's high tension, thermionic source and monochromator on the
# simulated instrument server, in simulated time.
list(APPEND QYR_HOST_LIBS orrery_interfaces platform_instrument_server Platform::Clock Keelson platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
