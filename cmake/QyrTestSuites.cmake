# Run by ctest before it runs the tests of one GoogleTest executable (see qyr_add_tests): lists
# the executable's tests and registers one ctest test per test suite, which runs the suite's tests
# in one process (`--gtest_filter=<suite>.*`), or one per test when QYR_PER_TEST is set. A suite's
# ctest name is "<executable>.<suite>" (suites of one name live in several executables); a single
# test keeps its own "<suite>.<test>". The list is written to QYR_TESTS_FILE and reused until the
# executable changes.
#
# Input variables: QYR_EXECUTABLE, QYR_WORKING_DIR, QYR_PROPERTIES (a list of property/value
# pairs), QYR_PER_TEST (ON/OFF), QYR_NOT_TSAN (suites registered without the label `tsan`),
# QYR_TESTS_FILE, QYR_TIMEOUT (seconds for the listing).

include("${CMAKE_CURRENT_LIST_DIR}/QyrListing.cmake")
qyr_run_listing(listing "${QYR_EXECUTABLE}" "${QYR_WORKING_DIR}" ${QYR_TIMEOUT} "the tests" --gtest_list_tests)

# The properties, and the same without the label `tsan` (a LABELS pair left with no label goes).
set(properties "")
set(properties_not_tsan "")
set(pending "")
foreach(p IN LISTS QYR_PROPERTIES)
    _qyr_bracket(b "${p}")
    string(APPEND properties " ${b}")
    if(pending STREQUAL "")
        set(pending "${b}")
        set(pending_name "${p}")
    else()
        if(NOT (pending_name STREQUAL "LABELS" AND p STREQUAL "tsan"))
            string(APPEND properties_not_tsan " ${pending} ${b}")
        endif()
        set(pending "")
    endif()
endforeach()

set(script "")
set(suite "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # A comment (a value or type parameter) follows two spaces and a '#'.
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line STREQUAL "")
        continue()
    endif()
    if(NOT line MATCHES "^ ")
        # "Suite." starts a suite ("Prefix/Suite." for a parameterised or typed one).
        string(REGEX REPLACE "\\.$" "" suite "${line}")
        set(suite_added OFF)
        continue()
    endif()
    string(STRIP "${line}" test)
    if(QYR_PER_TEST)
        set(name "${suite}.${test}")
        set(filter "${suite}.${test}")
        if(test MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
            continue()
        endif()
    elseif(suite_added OR suite MATCHES "^DISABLED_")
        continue()
    else()
        get_filename_component(exe_name "${QYR_EXECUTABLE}" NAME)
        set(name "${exe_name}.${suite}")
        set(filter "${suite}.*")
        set(suite_added ON)
    endif()
    _qyr_bracket(n "${name}")
    _qyr_bracket(e "${QYR_EXECUTABLE}")
    _qyr_bracket(f "--gtest_filter=${filter}")
    _qyr_bracket(w "${QYR_WORKING_DIR}")
    string(APPEND script "add_test(${n} ${e} ${f})\n")
    # (list(FIND): ctest reads this script without the policies of a project.)
    list(FIND QYR_NOT_TSAN "${suite}" not_tsan)
    if(not_tsan GREATER -1)
        string(APPEND script "set_tests_properties(${n} PROPERTIES WORKING_DIRECTORY ${w}${properties_not_tsan})\n")
    else()
        string(APPEND script "set_tests_properties(${n} PROPERTIES WORKING_DIRECTORY ${w}${properties})\n")
    endif()
endforeach()
file(WRITE "${QYR_TESTS_FILE}" "${script}")
