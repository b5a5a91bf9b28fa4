# Run by ctest before it runs the host's tests (see CMakeLists.txt beside this file): asks the
# host for the sections it registers (`qyr-host --list`, one name a line, in run order) and
# registers one ctest test per section, `qyr-host --section <name>`, named "qyr-host.<name>".
# A section added or renamed is picked up the next time ctest runs after a build; nothing lists
# the sections by hand. The list is written to QYR_HOST_TESTS_FILE and reused until the host
# changes.
#
# Input variables: QYR_HOST_EXECUTABLE, QYR_HOST_CMAKE (the cmake program), QYR_HOST_LISTING_HELPERS
# (cmake/QyrListing.cmake), QYR_HOST_WORKING_DIR, QYR_HOST_TESTS_FILE,
# QYR_HOST_LABELS, QYR_HOST_TIMEOUT (seconds, every section), QYR_HOST_TIMEOUTS (a list of
# "<name>=<seconds>" for sections that need another deadline).

include("${QYR_HOST_LISTING_HELPERS}")
qyr_run_listing(listing "${QYR_HOST_EXECUTABLE}" "${QYR_HOST_WORKING_DIR}" 120 "the sections" --list)
if(listing STREQUAL "")
    message(FATAL_ERROR "${QYR_HOST_EXECUTABLE} --list names no section")
endif()

set(deadlines "")
foreach(entry IN LISTS QYR_HOST_TIMEOUTS)
    if(NOT entry MATCHES "^(.+)=([0-9]+)$")
        message(FATAL_ERROR "QYR_HOST_TIMEOUTS: \"${entry}\" is not <section>=<seconds>")
    endif()
    list(APPEND deadlines "${CMAKE_MATCH_1}")
    set("deadline_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

_qyr_bracket(executable "${QYR_HOST_EXECUTABLE}")
_qyr_bracket(folder "${QYR_HOST_WORKING_DIR}")
_qyr_bracket(labels "${QYR_HOST_LABELS}")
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
    _qyr_bracket(test "qyr-host.${name}")
    _qyr_bracket(section "${name}")
    string(APPEND script "add_test(${test} ${executable} --section ${section})\n")
    string(APPEND script "set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${folder} "
                         "LABELS ${labels} TIMEOUT ${timeout})\n")
endforeach()
# A name the host does not have is refused, not run as an empty run that passes.
set(unknown "no-such-section")
list(FIND listed "${unknown}" found)
while(NOT found EQUAL -1)
    string(APPEND unknown "-really")
    list(FIND listed "${unknown}" found)
endwhile()
_qyr_bracket(test "qyr-host.refuses-an-unknown-section")
_qyr_bracket(section "${unknown}")
string(APPEND script "add_test(${test} ${executable} --section ${section})\n")
string(APPEND script "set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${folder} LABELS ${labels} TIMEOUT 60 "
                     "PASS_REGULAR_EXPRESSION [=[unknown section name]=])\n")

# A deadline for a section the host does not have is a name gone stale: a test that fails says so.
_qyr_bracket(cmake "${QYR_HOST_CMAKE}")
foreach(name IN LISTS deadlines)
    list(FIND listed "${name}" found)
    if(found EQUAL -1)
        _qyr_bracket(test "qyr-host.deadline-of-an-unknown-section.${name}")
        _qyr_bracket(text "QYR_HOST_TIMEOUTS names \"${name}\", a section the host does not register")
        string(APPEND script "add_test(${test} ${cmake} -E echo ${text})\n")
        string(APPEND script "set_tests_properties(${test} PROPERTIES LABELS ${labels} WILL_FAIL TRUE)\n")
    endif()
endforeach()
file(WRITE "${QYR_HOST_TESTS_FILE}" "${script}")
