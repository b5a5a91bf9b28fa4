# The energy-filter section: the Orrery plug-in's energy filter on the simulated instrument server,
# in simulated time.
list(APPEND QYR_HOST_LIBS orrery_interfaces platform_instrument_server Platform::Clock Keelson platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
