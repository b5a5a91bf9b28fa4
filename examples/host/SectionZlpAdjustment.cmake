# The zlp-adjustment section: Tunewright loaded with dlopen, its task factory through the plain
# export, and the zero-loss-peak adjustment on the simulated microscope (post-column filter, hidden
# zero-loss position 7 eV off the calibration) through Gantry's access with Orrery, in simulated time.
list(APPEND QYR_HOST_LIBS Tunewright_objects PrismoConfigurationBase Gantry Ledgerly Keelson orrery_interfaces platform_instrument_server platform_win32_testing platform_clock)
list(APPEND QYR_HOST_DEPENDS orrery_plugin Tunewright)
# The plug-in's path is compiled into this one source, which therefore stays out of the unity
# batches (a definition of one source must not reach the others of its batch).
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/SectionZlpAdjustment.cpp" PROPERTIES
    COMPILE_DEFINITIONS "QYR_TUNEWRIGHT_PLUGIN=\"$<TARGET_FILE:Tunewright>\""
    SKIP_UNITY_BUILD_INCLUSION ON)
