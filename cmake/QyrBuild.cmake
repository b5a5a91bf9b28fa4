# Build settings that hold for every target of the tree.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()

# Libraries and executables land in one folder, so plug-ins and their loaders find each other
# the way they do beside each other in an installation.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
set(CMAKE_BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")

# A lean debug build: line tables for symbolised stack traces. The AddressSanitizer build, which
# CI builds whole, compiles unoptimised: about a quarter less compile time than -O1, for tests
# that run somewhat slower. The stand-ins that compute images and spectra for the tests stay
# lightly optimised (qyr_optimize). The ThreadSanitizer build takes -Og: unoptimised code would
# give it far more memory accesses to instrument and check, and -Og compiles about an eighth faster
# than -O1 for tests that run about as fast. A plain debug build optimises lightly.
if(QYR_SANITIZE MATCHES "address")
    set(QYR_DEBUG_OPTIMIZATION -O0)
elseif(QYR_SANITIZE MATCHES "thread")
    set(QYR_DEBUG_OPTIMIZATION -Og)
else()
    set(QYR_DEBUG_OPTIMIZATION -O1)
endif()
set(CMAKE_CXX_FLAGS_DEBUG "${QYR_DEBUG_OPTIMIZATION} -g1" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_DEBUG "${QYR_DEBUG_OPTIMIZATION} -g1" CACHE STRING "" FORCE)

# qyr_optimize(<targets...> [SOURCES <files...>]): the sanitizer trees compile these targets (or,
# with SOURCES, these sources of the calling folder, which then leave their unity batch) at -O1
# even where the rest is less optimised (simulations and filters whose tests run their arithmetic
# many times over, a loop a test runs billions of times). Both sanitizers still check every
# memory access the optimised code makes. In the ThreadSanitizer tree (-Og elsewhere) -O1 keeps
# fewer values in memory between the steps of a loop, so the checker has fewer accesses to
# follow: the drift tests of the pipeline run in about 0.6 of their processor time at -Og.
function(qyr_optimize)
    cmake_parse_arguments(arg "" "" "SOURCES" ${ARGN})
    if(NOT QYR_DEBUG_OPTIMIZATION STREQUAL "-Og" AND NOT QYR_DEBUG_OPTIMIZATION STREQUAL "-O0")
        return()
    endif()
    set(options $<$<CONFIG:Debug>:-O1>)
    if(QYR_DEBUG_OPTIMIZATION STREQUAL "-O0" AND QYR_SANITIZE MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Inline AddressSanitizer checks (its default) in their loops.
        list(APPEND options --param=asan-instrumentation-with-call-threshold=7000)
    endif()
    foreach(t IN LISTS arg_UNPARSED_ARGUMENTS)
        target_compile_options(${t} PRIVATE ${options})
    endforeach()
    if(arg_SOURCES)
        set_source_files_properties(${arg_SOURCES} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
endfunction()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# ccache, when installed. Paths under the source root are hashed relative to it and the working
# folder is left out of the hash, so a fresh clone in another folder reuses the cache. The cache
# itself stays ccache's own folder (outside every build tree) unless QYR_CCACHE_DIR names one.
# Precompiled headers are cached too: ccache needs the pch_defines and time_macros sloppiness for
# them, and include_file_mtime/ctime so that a header precompiled moments ago is not "too new".
find_program(QYR_CCACHE ccache)
option(QYR_USE_CCACHE "Compile through ccache when it is installed" ON)
set(QYR_CCACHE_DIR "" CACHE PATH "ccache's cache folder (empty: ccache's own setting)")
if(QYR_CCACHE AND QYR_USE_CCACHE)
    set(_qyr_ccache_env
        "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        CCACHE_NOHASHDIR=1
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
    if(QYR_CCACHE_DIR)
        list(APPEND _qyr_ccache_env "CCACHE_DIR=${QYR_CCACHE_DIR}")
    endif()
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env ${_qyr_ccache_env} "${QYR_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env ${_qyr_ccache_env} "${QYR_CCACHE}")
endif()

# Unity batches: each target compiles its sources QYR_UNITY_BATCH_SIZE at a time in one unit, so
# the heavy headers are parsed once per batch. Sources of one target must therefore not define
# clashing file-local names; a file that must stay alone sets SKIP_UNITY_BUILD_INCLUSION.
option(QYR_UNITY "Compile every target in unity batches" OFF)
# The AddressSanitizer (-O0) and ThreadSanitizer (-Og) trees take sixteen sources a batch: the
# sources of a target share most of what they instantiate (GoogleTest, fixtures, the code under
# test), and a batch of sixteen costs about a fifth (-O0) or a tenth (-Og) less than two of eight.
# A build that optimises more (-O1 and up) takes eight: there the optimiser's time grows faster
# than the unit, and larger batches cost more in all.
if(QYR_DEBUG_OPTIMIZATION STREQUAL "-O0" OR QYR_DEBUG_OPTIMIZATION STREQUAL "-Og")
    set(_qyr_batch 16)
else()
    set(_qyr_batch 8)
endif()
set(QYR_UNITY_BATCH_SIZE ${_qyr_batch} CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${QYR_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QYR_UNITY_BATCH_SIZE})
if(QYR_UNITY)
    # In a batch every source is an included file, so g++ would take a test fixture in an anonymous
    # namespace for one declared in a header; the one-file build still gives this warning.
    add_compile_options(-Wno-subobject-linkage)
endif()

# Precompiled headers: at the end of the configuration every compiled target gets the heavy,
# stable headers of what it links (see qyr_pch_sets below); targets with equal flags share one.
option(QYR_PCH "Precompile the heavy headers of each target" OFF)

# An executable is not linked again when only a shared library it links has changed (a source of
# Common edited): it loads the new library when it starts. A changed header still recompiles and
# relinks whatever includes it.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

find_program(QYR_LLD ld.lld)
if(QYR_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# QYR_SANITIZE: a comma-separated list for -fsanitize (address,undefined or thread).
set(QYR_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(QYR_SANITIZE)
    set(_san -fsanitize=${QYR_SANITIZE} -fno-omit-frame-pointer)
    if(QYR_SANITIZE MATCHES "undefined")
        # Classes are exported per library with hidden visibility by default; the vptr check
        # would compare type identities across libraries and report false positives.
        list(APPEND _san -fno-sanitize=vptr -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${_san})
    add_link_options(${_san})
    if(QYR_SANITIZE MATCHES "undefined" AND QYR_SANITIZE MATCHES "address" AND NOT QYR_FUZZ)
        # Undefined behaviour stops the process at a trap instruction instead of calling the
        # runtime's reporter with a static record per check: a sixth less compile time, half the
        # object size and a sixth of the relocations each test process applies when it starts.
        # With ASAN_OPTIONS=handle_sigill=1 (scripts/test.sh) AddressSanitizer reports the trap
        # with the stack and the source line of the check; the kind of behaviour is not named.
        add_compile_options(-fsanitize-undefined-trap-on-error)
    endif()
    if(QYR_SANITIZE MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # AddressSanitizer checks each memory access with a call into its runtime instead of an
        # inline test of the shadow memory: the same checks, about a tenth less compile time (and
        # object code), for tests that run somewhat slower. The stand-ins compiled with
        # qyr_optimize keep the inline checks: the tests run their arithmetic over and over.
        add_compile_options(--param=asan-instrumentation-with-call-threshold=0)
    endif()
endif()

# QYR_FUZZ: the libFuzzer build of scripts/fuzz.sh (clang only). Every unit gets the coverage
# instrumentation libFuzzer steers by; the fuzz targets (fuzz/) link libFuzzer's own main.
option(QYR_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
if(QYR_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QYR_FUZZ needs clang (scripts/fuzz.sh configures it)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

option(QYR_BUILD_TESTS "Build the tests" ON)
option(QYR_BUILD_BENCH "Build the benchmarks" ON)

# Adds each listed folder that has a CMakeLists.txt.
function(qyr_add_subdirectories)
    foreach(dir IN LISTS ARGN)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order
# (`FIRST` folders go first, in the order given).
function(qyr_add_all_subdirectories)
    cmake_parse_arguments(A "" "" "FIRST" ${ARGN})
    file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    set(ordered ${A_FIRST})
    foreach(c IN LISTS children)
        if(NOT c IN_LIST ordered)
            list(APPEND ordered ${c})
        endif()
    endforeach()
    foreach(c IN LISTS ordered)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${c}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${c}/CMakeLists.txt")
            add_subdirectory(${c})
        endif()
    endforeach()
endfunction()

# _qyr_register_gtest(TARGET PER_TEST PROPERTIES): the ctest include file that lists the
# executable's tests when ctest runs (cmake/QyrTestSuites.cmake) and registers them.
function(_qyr_register_gtest target per_test properties not_tsan)
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(tests_file "${base}_suites.cmake")
    set(include_file "${base}_suites_include.cmake")
    string(REPLACE "]==]" "" properties "${properties}")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${tests_file}]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${_qyr_test_suites_script}]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(QYR_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
    set(QYR_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(QYR_PROPERTIES [==[${properties}]==])
    set(QYR_PER_TEST ${per_test})
    set(QYR_NOT_TSAN [==[${not_tsan}]==])
    set(QYR_TESTS_FILE [==[${tests_file}]==])
    set(QYR_TIMEOUT 120)
    include([==[${_qyr_test_suites_script}]==])
  endif()
  include([==[${tests_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# qyr_add_tests(NAME <exe> SOURCES <files...> | DIR <folder>  LIBS <targets...>
#               [LABELS <labels...>] [TIMEOUT <seconds>] [RESOURCE_LOCK <name>] [PER_TEST]
#               [NOT_TSAN <suites...>])
# RESOURCE_LOCK: ctest runs no two tests holding the same lock at once. NOT_TSAN: suites of an
# executable labelled `tsan` that are registered without that label (tables of numerical cases
# that run no threads of their own: the ThreadSanitizer pass leaves them out).
# One GoogleTest executable. Its tests are listed when ctest runs (a build never runs a test
# binary) and registered one ctest test per test suite, named after the suite: the suite's tests
# run in one process, so the start of a sanitized process (a good part of a short test's time) is
# paid once per suite. PER_TEST (or -DQYR_CTEST_PER_TEST=ON for the whole tree) registers one
# ctest test per test instead, for executables whose tests each need a process of their own.
# TIMEOUT applies to each ctest test. scripts/test.sh sets the environment every test shares
# (QT_QPA_PLATFORM=offscreen, a DISPLAY from Xvfb); a test that needs more sets it itself.
option(QYR_CTEST_PER_TEST "Register every GoogleTest test as a ctest test of its own" OFF)
set(_qyr_test_suites_script "${CMAKE_CURRENT_LIST_DIR}/QyrTestSuites.cmake")
function(qyr_add_tests)
    if(NOT QYR_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "PER_TEST" "NAME;DIR;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;NOT_TSAN" ${ARGN})
    set(srcs ${T_SOURCES})
    if(T_DIR)
        file(GLOB_RECURSE dir_srcs CONFIGURE_DEPENDS "${T_DIR}/*.cpp")
        list(APPEND srcs ${dir_srcs})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${T_NAME} ${srcs})
    set_property(TARGET ${T_NAME} PROPERTY QYR_DRIVER_CODE ON)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
        list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    set(per_test OFF)
    if(T_PER_TEST OR QYR_CTEST_PER_TEST)
        set(per_test ON)
        # A skipped test shows as skipped; a suite with one skipped test still passes.
        list(APPEND props SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endif()
    _qyr_register_gtest(${T_NAME} ${per_test} "${props}" "${T_NOT_TSAN}")
    if("tsan" IN_LIST T_LABELS)
        set_property(GLOBAL APPEND PROPERTY QYR_TSAN_TESTS ${T_NAME})
    endif()
endfunction()

# qyr_tsan_tests: builds the test executables labelled `tsan` (and what they link), nothing else;
# scripts/test.sh builds it in a ThreadSanitizer tree and runs `ctest -L tsan` there. Defined once
# every folder has added its tests.
function(qyr_define_tsan_target)
    get_property(tsan_tests GLOBAL PROPERTY QYR_TSAN_TESTS)
    add_custom_target(qyr_tsan_tests)
    if(tsan_tests)
        add_dependencies(qyr_tsan_tests ${tsan_tests})
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL qyr_define_tsan_target)

# qyr_add_bench(NAME <exe> SOURCES <files...> LIBS <targets...>): built, never run by ctest.
function(qyr_add_bench)
    if(NOT QYR_BUILD_BENCH OR NOT TARGET benchmark::benchmark)
        return()
    endif()
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    set_property(TARGET ${B_NAME} PROPERTY QYR_DRIVER_CODE ON)
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# qyr_add_library(NAME <target> [SHARED|STATIC|OBJECT] SOURCES <files...> | DIR <folder>
#                 [INCLUDE <public include folders...>] [PUBLIC <targets...>] [PRIVATE <targets...>]
#                 [PCH <extra sets...>] [NO_PCH] [NO_UNITY])
# One library of the tree (SHARED unless told otherwise; DIR takes every .cpp and .h below the
# folder). It is compiled in unity batches and gets the precompiled headers of what it links, like
# every target; PCH adds sets the links do not imply (e.g. asio), NO_PCH and NO_UNITY opt out.
function(qyr_add_library)
    cmake_parse_arguments(L "SHARED;STATIC;OBJECT;NO_PCH;NO_UNITY" "NAME;DIR"
                          "SOURCES;INCLUDE;PUBLIC;PRIVATE;PCH" ${ARGN})
    set(kind SHARED)
    if(L_STATIC)
        set(kind STATIC)
    elseif(L_OBJECT)
        set(kind OBJECT)
    endif()
    set(srcs ${L_SOURCES})
    if(L_DIR)
        file(GLOB_RECURSE dir_srcs CONFIGURE_DEPENDS "${L_DIR}/*.cpp" "${L_DIR}/*.h")
        list(APPEND srcs ${dir_srcs})
    endif()
    add_library(${L_NAME} ${kind} ${srcs})
    if(L_INCLUDE)
        target_include_directories(${L_NAME} PUBLIC ${L_INCLUDE})
    endif()
    target_link_libraries(${L_NAME} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
    if(L_NO_UNITY)
        set_target_properties(${L_NAME} PROPERTIES UNITY_BUILD OFF)
    endif()
    if(L_NO_PCH)
        set_target_properties(${L_NAME} PROPERTIES QYR_NO_PCH ON)
    endif()
    if(L_PCH)
        set_target_properties(${L_NAME} PROPERTIES QYR_PCH_SETS "${L_PCH}")
    endif()
endfunction()

# The precompiled-header sets. A target gets `std` always and a further set for each of these it
# links, directly or through other targets: GoogleTest/gmock. The Qt, boost.log and spdlog sets are
# taken only when a target asks for them (PCH qtcore ...): their headers bring macros into every
# unit (Qt's keywords slots, signals and emit; <fcntl.h>'s LOCK_WRITE through spdlog). Only stable outside headers belong here, never the tree's own: a change to one of them
# rebuilds every unit of the target. `asio` is taken only when a target asks for it (PCH asio).
set(QYR_PCH_std
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib>
    <cstring> <exception> <filesystem> <fstream> <functional> <future> <iostream> <limits> <map>
    <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <string_view> <thread>
    <type_traits> <unordered_map> <utility> <vector>)
set(QYR_PCH_gtest <gtest/gtest.h> <gmock/gmock.h>)
set(QYR_PCH_qtcore <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
    <QtCore/QPointer> <QtCore/QThread> <QtCore/QCoreApplication> <QtCore/QTimer>
    <QtCore/QMetaObject>)
set(QYR_PCH_qtgui <QtGui/QGuiApplication> <QtGui/QImage> <QtGui/QColor>)
set(QYR_PCH_qtwidgets <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QDialog>
    <QtWidgets/QLabel> <QtWidgets/QPushButton> <QtWidgets/QMessageBox> <QtWidgets/QBoxLayout>)
set(QYR_PCH_qttest <QtTest/QTest>)
set(QYR_PCH_boost_log <boost/log/core.hpp> <boost/log/sources/severity_logger.hpp>
    <boost/log/sources/record_ostream.hpp> <boost/log/expressions/keyword.hpp>
    <boost/log/sinks/sync_frontend.hpp> <boost/log/sinks/basic_sink_backend.hpp>
    <boost/log/attributes/value_extraction.hpp>)
set(QYR_PCH_spdlog <spdlog/spdlog.h> <spdlog/sinks/base_sink.h>)
set(QYR_PCH_asio <boost/asio/io_context.hpp> <boost/asio/post.hpp>
    <boost/asio/executor_work_guard.hpp>)

# Which linked target brings which set.
set(_qyr_pch_links
    "GTest::gtest=gtest" "GTest::gmock=gtest" "GTest::gtest_main=gtest")

# Every target reachable through the link interface of <target>, aliases resolved.
function(_qyr_link_closure target out)
    set(seen "")
    set(todo ${target})
    while(todo)
        list(POP_FRONT todo t)
        if(NOT TARGET "${t}")
            continue()
        endif()
        get_target_property(aliased "${t}" ALIASED_TARGET)
        if(aliased)
            set(t ${aliased})
        endif()
        if(t IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(type ${t} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY" AND t STREQUAL target)
            get_target_property(links ${t} LINK_LIBRARIES)
        endif()
        get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
        foreach(l IN LISTS links ilinks)
            if(l MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
                set(l "${CMAKE_MATCH_1}")
            endif()
            if(l AND NOT l MATCHES "NOTFOUND$" AND NOT l MATCHES "^\\$<" AND TARGET "${l}")
                list(APPEND todo "${l}")
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# All build-system targets of <dir> and its sub-folders.
function(_qyr_targets_below dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _qyr_targets_below("${sub}" sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target of the tree that compiles sources: libraries of every kind but INTERFACE, and
# executables.
function(_qyr_compiled_targets out)
    _qyr_targets_below("${CMAKE_SOURCE_DIR}" all)
    set(compiled "")
    foreach(t IN LISTS all)
        get_target_property(type ${t} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            list(APPEND compiled ${t})
        endif()
    endforeach()
    set(${out} ${compiled} PARENT_SCOPE)
endfunction()

# The number of units <target> compiles: its C++ sources (with those its links bring) in batches,
# plus the moc compilation of an AUTOMOC target.
function(_qyr_unit_count target closure out)
    get_target_property(srcs ${target} SOURCES)
    foreach(c IN LISTS closure)
        get_target_property(isrcs ${c} INTERFACE_SOURCES)
        if(isrcs)
            list(APPEND srcs ${isrcs})
        endif()
    endforeach()
    list(FILTER srcs INCLUDE REGEX "\\.(cpp|cxx|cc)$")
    list(LENGTH srcs n)
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity AND n GREATER 0)
        math(EXPR n "(${n} + ${QYR_UNITY_BATCH_SIZE} - 1) / ${QYR_UNITY_BATCH_SIZE}")
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
        math(EXPR n "${n} + 1")
    endif()
    set(${out} ${n} PARENT_SCOPE)
endfunction()

# Gives every compiled target its precompiled headers, shared across the tree. Targets that link
# the same heavy outside libraries (hence get the same sets) and compile with the same options,
# the same kind of position-independent code (-fPIC for libraries, -fPIE for executables) and the
# same visibility and language settings form a group; each group's header is precompiled once, by a small object library of its own
# (qyr_pch_<n>: an empty source, linking only those outside libraries), and every target of the
# group reuses it (REUSE_FROM). Definitions a target adds itself (export macros, paths) do not
# touch the outside headers; g++ checks that (-Winvalid-pch) and parses the header instead where
# they would. A group that compiles a single unit gets none: making the header would cost as much
# as the unit. A target that sets PRECOMPILE_HEADERS itself, or QYR_NO_PCH, is left alone.
function(_qyr_apply_precompiled_headers)
    if(NOT QYR_PCH)
        return()
    endif()
    _qyr_compiled_targets(targets)
    set(keys "")
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        get_target_property(no_pch ${t} QYR_NO_PCH)
        get_target_property(own ${t} PRECOMPILE_HEADERS)
        get_target_property(own_reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
        if(no_pch OR own OR own_reuse)
            continue()
        endif()
        _qyr_link_closure(${t} closure)
        set(sets std)
        set(outside "")
        foreach(pair IN LISTS _qyr_pch_links)
            string(REPLACE "=" ";" pair "${pair}")
            list(GET pair 0 lib)
            list(GET pair 1 set)
            set(real ${lib})
            if(TARGET ${lib})
                get_target_property(aliased ${lib} ALIASED_TARGET)
                if(aliased)
                    set(real ${aliased})
                endif()
            endif()
            if(real IN_LIST closure)
                list(APPEND sets ${set})
                list(APPEND outside ${lib})
            endif()
        endforeach()
        get_target_property(extra ${t} QYR_PCH_SETS)
        if(extra)
            list(APPEND sets ${extra})
        endif()
        list(REMOVE_DUPLICATES sets)
        # What decides whether two targets can share one precompiled header.
        set(pic pic)
        if(type STREQUAL "EXECUTABLE")
            set(pic pie)
        endif()
        # Target properties that change the compile line, and that a loaded header keeps: a header
        # precompiled with -fvisibility=hidden hides the symbols of a unit compiled without it.
        set(props "")
        foreach(p IN ITEMS POSITION_INDEPENDENT_CODE CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN
                           CXX_STANDARD CXX_EXTENSIONS INTERPROCEDURAL_OPTIMIZATION)
            get_target_property(v ${t} ${p})
            list(APPEND props "${p}=${v}")
        endforeach()
        get_target_property(opts ${t} COMPILE_OPTIONS)
        set(iopts "")
        foreach(c IN LISTS closure)
            if(NOT c STREQUAL t)
                get_target_property(o ${c} INTERFACE_COMPILE_OPTIONS)
                if(o)
                    list(APPEND iopts ${o})
                endif()
            endif()
        endforeach()
        string(MD5 key "${pic}|${props}|${sets}|${outside}|${opts}|${iopts}")
        if(NOT key IN_LIST keys)
            list(APPEND keys ${key})
            set(group_${key} "")
            set(units_${key} 0)
            set(sets_${key} ${sets})
            set(outside_${key} ${outside})
            set(pic_${key} ${pic})
            set(opts_${key} ${opts})
            set(iopts_${key} ${iopts})
            set(props_${key} ${props})
        endif()
        list(APPEND group_${key} ${t})
        _qyr_unit_count(${t} "${closure}" n)
        math(EXPR units_${key} "${units_${key}} + ${n}")
    endforeach()
    set(stub "${CMAKE_BINARY_DIR}/qyr_pch/stub.cpp")
    file(CONFIGURE OUTPUT "${stub}" CONTENT "// Compiles the precompiled header shared by its group.\n")
    set(index 0)
    foreach(key IN LISTS keys)
        if(units_${key} LESS 2)
            continue()
        endif()
        set(headers "")
        foreach(set IN LISTS sets_${key})
            foreach(h IN LISTS QYR_PCH_${set})
                list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
            endforeach()
        endforeach()
        set(donor qyr_pch_${index})
        math(EXPR index "${index} + 1")
        add_library(${donor} OBJECT "${stub}")
        target_link_libraries(${donor} PRIVATE ${outside_${key}})
        set_property(TARGET ${donor} PROPERTY COMPILE_OPTIONS "${opts_${key}};${iopts_${key}}")
        foreach(pv IN LISTS props_${key})
            string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${pv}")
            set(pname "${CMAKE_MATCH_1}")
            set(pvalue "${CMAKE_MATCH_2}")
            if(NOT pvalue MATCHES "NOTFOUND$")
                set_property(TARGET ${donor} PROPERTY ${pname} "${pvalue}")
            endif()
        endforeach()
        if(pic_${key} STREQUAL "pie")
            # An executable's units get -fPIE first, from CMake, and any -fPIC an outside library
            # asks for (Qt does) after it, where it wins: the donor's line keeps that order.
            set_property(TARGET ${donor} PROPERTY POSITION_INDEPENDENT_CODE OFF)
            set_property(TARGET ${donor} PROPERTY COMPILE_OPTIONS "-fPIE;${opts_${key}};${iopts_${key}}")
        endif()
        set_target_properties(${donor} PROPERTIES PRECOMPILE_HEADERS "${headers}" UNITY_BUILD OFF
                              AUTOMOC OFF AUTOUIC OFF AUTORCC OFF QYR_NO_PCH ON)
        foreach(t IN LISTS group_${key})
            set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${donor})
        endforeach()
    endforeach()
endfunction()
# _qyr_source_leaks(<path> <out>): sets <out> to why the source would change the meaning of the
# sources after it in a unity batch, or to "" when it would not:
#  - a using-directive at file scope, or in an anonymous namespace at file scope (a directive in a
#    named namespace, a class or a function stays there);
#  - a macro it defines and does not #undef, unless the definition is a fallback guarded by
#    `#ifndef` of the same name (every file that needs it defines the same value).
# Comments and literals are blanked before braces are matched. Results are cached per file.
function(_qyr_source_leaks path out)
    get_property(cached GLOBAL PROPERTY "QYR_LEAKS_${path}" SET)
    if(cached)
        get_property(why GLOBAL PROPERTY "QYR_LEAKS_${path}")
        set(${out} "${why}" PARENT_SCOPE)
        return()
    endif()
    set(why "")
    file(READ "${path}" text)
    if(text MATCHES "using[ \t\r\n]+namespace[ \t\r\n]")
        string(REGEX REPLACE "R\"\\(([^)]|\\)[^\"])*\\)\"" "\"\"" text "${text}")
        string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
        string(REGEX REPLACE "'([^'\\\\\n]|\\\\.)*'" "''" text "${text}")
        string(REGEX REPLACE "//[^\n]*" "" text "${text}")
        string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
        # Only the braces matter from here on; list separators, brackets and the marker's character go.
        string(REGEX REPLACE "[;@]" "" text "${text}")
        string(REPLACE "[" "" text "${text}")
        string(REPLACE "]" "" text "${text}")
        string(REGEX REPLACE "using[ \t\r\n]+namespace[ \t\r\n]" "@USING@" text "${text}")
        string(REGEX MATCHALL "[^@]*@USING@" heads "${text}")
        set(prefix "")
        foreach(head IN LISTS heads)
            string(APPEND prefix "${head}")
            # Drop matched brace pairs: what is left opens the scopes around the directive.
            set(scopes "${prefix}")
            while(TRUE)
                string(REGEX REPLACE "{[^{}]*}" "" reduced "${scopes}")
                if(reduced STREQUAL scopes)
                    break()
                endif()
                set(scopes "${reduced}")
            endwhile()
            string(REGEX REPLACE "namespace[ \t\r\n]*{" "" scopes "${scopes}")
            if(NOT scopes MATCHES "{")
                set(why "a using-directive at file scope")
                break()
            endif()
        endforeach()
    endif()
    if(NOT why)
        file(STRINGS "${path}" defines REGEX "^#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*")
        if(defines)
            file(READ "${path}" text)
            foreach(d IN LISTS defines)
                string(REGEX REPLACE "^#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${d}")
                if(NOT text MATCHES "#[ \t]*undef[ \t]+${name}[^A-Za-z0-9_]"
                   AND NOT text MATCHES "#[ \t]*ifndef[ \t]+${name}[ \t]*\r?\n#[ \t]*define[ \t]+${name}[^A-Za-z0-9_]")
                    set(why "the macro ${name}, left defined")
                    break()
                endif()
            endforeach()
        endif()
    endif()
    set_property(GLOBAL PROPERTY "QYR_LEAKS_${path}" "${why}")
    set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Keeps a unity batch from changing what a file means: a source that would pass a using-directive
# or a macro on to the sources after it (see _qyr_source_leaks) compiles on its own
# (SKIP_UNITY_BUILD_INCLUSION). With QYR_UNITY_REPORT=ON the configuration lists them and why.
option(QYR_UNITY_REPORT "List the sources that compile outside their unity batch" OFF)
function(_qyr_isolate_leaking_sources)
    if(NOT QYR_UNITY)
        return()
    endif()
    _qyr_compiled_targets(targets)
    foreach(t IN LISTS targets)
        get_target_property(unity ${t} UNITY_BUILD)
        if(NOT unity)
            continue()
        endif()
        get_target_property(srcs ${t} SOURCES)
        get_target_property(dir ${t} SOURCE_DIR)
        foreach(src IN LISTS srcs)
            if(NOT src MATCHES "\\.(cpp|cxx|cc)$" OR src MATCHES "^\\$<")
                continue()
            endif()
            if(IS_ABSOLUTE "${src}")
                set(path "${src}")
            else()
                set(path "${dir}/${src}")
            endif()
            if(NOT EXISTS "${path}")
                continue()
            endif()
            _qyr_source_leaks("${path}" why)
            if(why)
                set_source_files_properties("${path}" TARGET_DIRECTORY ${t}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
                if(QYR_UNITY_REPORT)
                    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${path}")
                    message(STATUS "compiles alone: ${t}: ${rel} (${why})")
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _qyr_isolate_leaking_sources)

# Code that only drives the product: every target made by qyr_add_tests or qyr_add_bench (they set
# QYR_DRIVER_CODE), and every target whose sources all lie in a folder of tests, test support,
# test plug-ins, benchmarks, fuzz drivers or examples.
function(_qyr_is_driver_code t out)
    get_target_property(driver ${t} QYR_DRIVER_CODE)
    if(NOT driver)
        get_target_property(dir ${t} SOURCE_DIR)
        get_target_property(srcs ${t} SOURCES)
        set(driver OFF)
        foreach(src IN LISTS srcs)
            if(src MATCHES "^\\$<")
                continue()
            endif()
            get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
            file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
            if(NOT rel MATCHES "(^|/)(tests|testing|bench|testplugins|testbin|examples|fuzz)/")
                set(driver OFF)
                break()
            endif()
            set(driver ON)
        endforeach()
    endif()
    set(${out} ${driver} PARENT_SCOPE)
endfunction()

# Every deliverable compiles its own copy of the COM error support (linking `com_errors` adds its
# sources). Driver code needs a copy of its own too, but not a compile of its own: an executable
# or plug-in of driver code that links `com_errors` directly takes the objects of
# com_errors_driver_form<1|2> (shared/com-errors), compiled once per form of
# HResultException::what, instead of compiling the sources again.
function(_qyr_share_driver_com_errors)
    if(NOT TARGET com_errors_driver_form1)
        return()
    endif()
    _qyr_compiled_targets(targets)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$" OR t MATCHES "^com_errors_driver_form")
            continue()
        endif()
        get_target_property(links ${t} LINK_LIBRARIES)
        if(NOT links)
            continue()
        endif()
        set(found OFF)
        set(kept "")
        foreach(l IN LISTS links)
            if(l STREQUAL "com_errors" OR l STREQUAL "ComErrors::ComErrors")
                set(found ON)
                list(APPEND kept com_errors_headers)
            else()
                list(APPEND kept "${l}")
            endif()
        endforeach()
        if(NOT found)
            continue()
        endif()
        _qyr_is_driver_code(${t} driver)
        if(NOT driver)
            continue()
        endif()
        get_target_property(defs ${t} COMPILE_DEFINITIONS)
        set(form 1)
        if(defs AND "QYR_COM_ERRORS_WHAT_FORM=2" IN_LIST defs)
            set(form 2)
        endif()
        set_property(TARGET ${t} PROPERTY LINK_LIBRARIES "${kept}")
        target_sources(${t} PRIVATE $<TARGET_OBJECTS:com_errors_driver_form${form}>)
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _qyr_share_driver_com_errors)

# The UndefinedBehaviorSanitizer's null and alignment checks instrument every member access and
# pointer dereference, which makes an instrumented unit cost about a third more to compile. The
# product code keeps them; the code that only drives it leaves them out (_qyr_is_driver_code).
# The product code it calls is checked in its own units, and AddressSanitizer still stops on any
# null dereference there. Runs before the precompiled headers are grouped, which take a target's
# own options into account.
function(_qyr_lighten_driver_checks)
    if(NOT QYR_SANITIZE MATCHES "undefined")
        return()
    endif()
    _qyr_compiled_targets(targets)
    set(lightened "")
    foreach(t IN LISTS targets)
        _qyr_is_driver_code(${t} driver)
        if(driver)
            target_compile_options(${t} PRIVATE -fno-sanitize=null,alignment)
            list(APPEND lightened ${t})
        endif()
    endforeach()
    if(QYR_UNITY_REPORT)
        message(STATUS "without the null and alignment checks: ${lightened}")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _qyr_lighten_driver_checks)

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _qyr_apply_precompiled_headers)
