# The auto-tune section: Tunewright loaded with dlopen, its factory's three tasks, and the auto-tune
# run on the algorithm-server stand-in (named in the "Prismo.config.xml" beside the host) against the
# simulated microscope's in-column filter, reached through the instrument server's access point.
list(APPEND QYR_HOST_LIBS Tunewright_objects PrismoConfigurationBase Gantry Ledgerly Keelson orrery_interfaces platform_instrument_server platform_win32_testing)
list(APPEND QYR_HOST_DEPENDS orrery_plugin Tunewright)
# The plug-in's path is compiled into this one source, which therefore stays out of the unity
# batches (a definition of one source must not reach the others of its batch).
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/SectionAutoTune.cpp" PROPERTIES
    COMPILE_DEFINITIONS "QYR_TUNEWRIGHT_PLUGIN=\"$<TARGET_FILE:Tunewright>\""
    SKIP_UNITY_BUILD_INCLUSION ON)
