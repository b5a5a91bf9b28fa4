# Diagnostics: the crash path shuts the log-file library's spdlog registry down before it writes
# reports, so it uses the same header-only spdlog as that library.
find_package(spdlog REQUIRED)
target_link_libraries(Common PRIVATE spdlog::spdlog_header_only)
# The application logger writes its definition sinks through the log-file library (reduced form).
target_link_libraries(Common PRIVATE logfile_reduced)
# The application logger's header hands boost.log loggers to its users, who log through them.
target_link_libraries(Common PUBLIC Boost::log)
target_compile_definitions(Common PUBLIC BOOST_LOG_DYN_LINK)
# The logging set-up routes the spectrum files' failures at destruction to the application log.
target_link_libraries(Common PRIVATE imaging_spectrum_failures)
# The logging tests destroy spectrum files that cannot be finished and read the log.
set(COMMON_TEST_LIBS_Diagnostics imaging_spectrum)
