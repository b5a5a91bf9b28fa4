# The energy-filter services section: the in-column and post-column services of the Orrery
# plug-in's energy filter on the simulated instrument server.
list(APPEND QYR_HOST_LIBS orrery_interfaces platform_instrument_server Platform::Clock Keelson platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
