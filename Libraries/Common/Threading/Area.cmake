# Threading: worker threads enter COM apartments through Qyr::ComInitializer, which throws
# HResultException - the COM error support that Common carries as its own copy (second form of
# HResultException::what). Users of Common catch HResultException, so its headers are public.
target_link_libraries(Common PRIVATE com_errors PUBLIC com_errors_headers)
target_compile_definitions(Common PRIVATE QYR_COM_ERRORS_WHAT_FORM=2)
# The worker's hot paths (Post, the loop) read boost.asio's thread-local call stack on every item:
# with the initial-exec model that is one load instead of two calls to __tls_get_addr. Common is
# loaded with the programs that link it. Compiled alone, so the model stays with this file.
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/BackgroundWorker.cpp" PROPERTIES
    COMPILE_OPTIONS "-ftls-model=initial-exec" SKIP_UNITY_BUILD_INCLUSION ON)
