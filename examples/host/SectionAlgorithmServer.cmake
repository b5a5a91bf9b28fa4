list(APPEND QYR_HOST_LIBS Tunewright_objects PrismoConfigurationBase Ledgerly platform_win32)
set_property(SOURCE "${CMAKE_CURRENT_LIST_DIR}/SectionAlgorithmServer.cpp" APPEND PROPERTY COMPILE_DEFINITIONS
    "QYR_HOST_STANDIN_SCRIPT=\"${PROJECT_SOURCE_DIR}/platform/algorithm-server/Lib/site-packages/qyr_common/infra/prismo_server/start_prsv_server.py\"")
