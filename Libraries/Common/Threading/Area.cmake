# Threading: worker threads enter COM apartments through Qyr::ComInitializer, which throws
# HResultException - the COM error support that Common carries as its own copy (second form of
# HResultException::what). Users of Common catch HResultException, so its headers are public.
target_link_libraries(Common PRIVATE com_errors PUBLIC com_errors_headers)
target_compile_definitions(Common PRIVATE QYR_COM_ERRORS_WHAT_FORM=2)
