# Run by ctest before it runs the host's tests (see CMakeLists.txt beside this file): asks the
# host for the sections it registers (`qyr-host --list`, one name a line, in run order) and
# registers one ctest test per section, `qyr-host --section <name>`, named "qyr-host.<name>".
# A section added or renamed is picked up the next time ctest runs after a build; nothing lists
# the sections by hand. The list is written to QYR_HOST_TESTS_FILE and reused until the host
# changes.
#
# Input variables: QYR_HOST_EXECUTABLE, QYR_HOST_CMAKE (the cmake program), QYR_HOST_WORKING_DIR, QYR_HOST_TESTS_FILE,
# QYR_HOST_LABELS, QYR_HOST_TIMEOUT (seconds, every section), QYR_HOST_TIMEOUTS (a list of
# "<name>=<seconds>" for sections that need another deadline).

execute_process(
    COMMAND "${QYR_HOST_EXECUTABLE}" --list
    WORKING_DIRECTORY "${QYR_HOST_WORKING_DIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR listing STREQUAL "")
    string(REPLACE "\n" "\n    " listing_errors "${listing_errors}")
    message(FATAL_ERROR "Listing the sections of ${QYR_HOST_EXECUTABLE} failed (${result}):\n    ${listing_errors}")
endif()

# Bracket arguments keep names with any character intact.
function(_qyr_host_bracket out text)
    set(eq "=")
    while(text MATCHES "]${eq}]")
        string(APPEND eq "=")
    endwhile()
    set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

set(deadlines "")
foreach(entry IN LISTS QYR_HOST_TIMEOUTS)
    if(NOT entry MATCHES "^(.+)=([0-9]+)$")
        message(FATAL_ERROR "QYR_HOST_TIMEOUTS: \"${entry}\" is not <section>=<seconds>")
    endif()
    list(APPEND deadlines "${CMAKE_MATCH_1}")
    set("deadline_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

_qyr_host_bracket(executable "${QYR_HOST_EXECUTABLE}")
_qyr_host_bracket(folder "${QYR_HOST_WORKING_DIR}")
_qyr_host_bracket(labels "${QYR_HOST_LABELS}")
set(script "")
set(listed "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(name IN LISTS lines)
    if(name STREQUAL "")
        continue()
    endif()
    list(APPEND listed "${name}")
    set(timeout "${QYR_HOST_TIMEOUT}")
    if(DEFINED "deadline_${name}")
        set(timeout "${deadline_${name}}")
    endif()
    _qyr_host_bracket(test "qyr-host.${name}")
    _qyr_host_bracket(section "${name}")
    string(APPEND script "add_test(${test} ${executable} --section ${section})\n")
    string(APPEND script "set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${folder} "
                         "LABELS ${labels} TIMEOUT ${timeout})\n")
endforeach()
# A deadline for a section the host does not have is a name gone stale: a test that fails says so.
_qyr_host_bracket(cmake "${QYR_HOST_CMAKE}")
foreach(name IN LISTS deadlines)
    list(FIND listed "${name}" found)
    if(found EQUAL -1)
        _qyr_host_bracket(test "qyr-host.deadline-of-an-unknown-section.${name}")
        _qyr_host_bracket(text "QYR_HOST_TIMEOUTS names \"${name}\", a section the host does not register")
        string(APPEND script "add_test(${test} ${cmake} -E echo ${text})\n")
        string(APPEND script "set_tests_properties(${test} PROPERTIES LABELS ${labels} WILL_FAIL TRUE)\n")
    endif()
endforeach()
file(WRITE "${QYR_HOST_TESTS_FILE}" "${script}")
