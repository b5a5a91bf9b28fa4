# The focus section: the Orrery plug-in's ZIV and STEM focus and the stigmators on the simulated
# instrument server.
list(APPEND QYR_HOST_LIBS orrery_interfaces platform_instrument_server Keelson platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
