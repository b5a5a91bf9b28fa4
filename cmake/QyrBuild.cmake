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

# A lean debug build: line tables for symbolised stack traces, light optimisation for speed.
set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_DEBUG "-O1 -g1" CACHE STRING "" FORCE)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

find_program(QYR_CCACHE ccache)
if(QYR_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${QYR_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${QYR_CCACHE}")
endif()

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

# qyr_add_tests(NAME <exe> SOURCES <files...> | DIR <folder>  LIBS <targets...>
#               [LABELS <labels...>] [TIMEOUT <seconds>] [RESOURCE_LOCK <name>])
# RESOURCE_LOCK: ctest runs no two tests holding the same lock at once.
# One GoogleTest executable, its tests registered with ctest one by one (listed when ctest runs,
# so a build never runs a test binary). scripts/test.sh sets the environment every test shares
# (QT_QPA_PLATFORM=offscreen, a DISPLAY from Xvfb); a test that needs more sets it itself.
function(qyr_add_tests)
    if(NOT QYR_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME;DIR;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
    set(srcs ${T_SOURCES})
    if(T_DIR)
        file(GLOB_RECURSE dir_srcs CONFIGURE_DEPENDS "${T_DIR}/*.cpp")
        list(APPEND srcs ${dir_srcs})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${T_NAME} ${srcs})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
        list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES ${props})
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
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
