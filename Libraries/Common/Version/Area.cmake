# The build's version values, generated into a header that only the version source includes.
# QYR_APPLICATION_VERSION is the desktop application's major.minor.patch.build; the edition's
# number differs in its first component only (QYR_EDITION_MAJOR). The revision is the source
# tree's commit when the build was configured; the date is the configure date (UTC) unless
# SOURCE_DATE_EPOCH fixes it.
set(QYR_APPLICATION_VERSION "3.2.0.0" CACHE STRING "Version number of the desktop application")
set(QYR_EDITION_MAJOR "1" CACHE STRING "First version component of the edition")
if(NOT QYR_APPLICATION_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "QYR_APPLICATION_VERSION must be major.minor.patch.build, not '${QYR_APPLICATION_VERSION}'")
endif()
set(QYR_VERSION_MAJOR ${CMAKE_MATCH_1})
set(QYR_VERSION_MINOR ${CMAKE_MATCH_2})
set(QYR_VERSION_PATCH ${CMAKE_MATCH_3})
set(QYR_VERSION_BUILD ${CMAKE_MATCH_4})
string(REGEX REPLACE "^[0-9]+" "${QYR_EDITION_MAJOR}" QYR_EDITION_VERSION "${QYR_APPLICATION_VERSION}")

set(QYR_VERSION_COMMIT "0000000000")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=10 HEAD
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE _qyr_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE _qyr_git_result)
    if(_qyr_git_result EQUAL 0 AND _qyr_commit MATCHES "^[0-9a-f]+$")
        string(SUBSTRING "${_qyr_commit}0000000000" 0 10 QYR_VERSION_COMMIT)
    endif()
endif()
string(TIMESTAMP QYR_VERSION_DATE "%Y-%m-%d" UTC)

configure_file("${CMAKE_CURRENT_LIST_DIR}/BuildVersionValues.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/Version/BuildVersionValues.h" @ONLY)
target_include_directories(Common PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
