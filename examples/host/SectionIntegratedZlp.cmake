# The integrated-zlp section: the integrated-filter zero-loss-peak task on the simulated microscope
# with the in-column filter, through Gantry's access with Orrery, in simulated time, its records
# in a data-services store of the stand-in.
list(APPEND QYR_HOST_LIBS Tunewright_objects PrismoConfigurationBase Gantry Ledgerly Keelson Quillon orrery_interfaces platform_instrument_server
     platform_dataservices platform_win32_testing platform_clock)
list(APPEND QYR_HOST_DEPENDS orrery_plugin)
