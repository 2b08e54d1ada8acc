# Build helpers shared by every folder.
#
# Every source folder is one library made of the .cpp files it holds
# (kpx_library); tests, fuzz targets, benchmarks and tools are declared in
# *.cmake fragments under tests/, bench/ and tools/ so that new areas never
# edit a shared list.

find_package(Threads REQUIRED)

set(KPX_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
if(KPX_WERROR)
    list(APPEND KPX_WARNINGS -Werror)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX,C>:${KPX_WARNINGS}>")

# Processor faults on guarded threads are thrown as exceptions from the
# faulting instruction (platform/FaultTranslator.h), so every frame must be
# unwindable from any instruction that can trap, not only from calls.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fnon-call-exceptions>")
# __FILE__ (the file of an exception's throw site) relative to the top.
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

if(KPX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # Pooled classes allocate from the heap so the sanitizers see every object.
    add_compile_definitions(KPX_SANITIZE=1)
endif()

# The ThreadSanitizer build (clang): the whole suite, the programs the tests
# start included, at -O1 so that reports keep their frames.
if(KPX_TSAN)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KPX_TSAN needs clang (CXX=clang++)")
    endif()
    if(KPX_SANITIZE OR KPX_FUZZ)
        message(FATAL_ERROR "KPX_TSAN cannot be combined with KPX_SANITIZE or KPX_FUZZ")
    endif()
    add_compile_options(-fsanitize=thread -g -O1 -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(KPX_TSAN=1)
endif()

if(KPX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KPX_FUZZ needs clang (CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(KPX_SANITIZE=1 KPX_FUZZING=1)
endif()

# Line tables are all a sanitizer report needs for its file:line frames (and
# the inlined frames of an optimised build); the rest of the debug
# information is most of what a checking build spends compiling. Comes after
# the flags above so that it overrides their -g.
if(KPX_LINE_TABLES_ONLY)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options(-gline-tables-only)
    else()
        add_compile_options(-g1)
    endif()
endif()

# kpx_library(<name> [SHARED] [DEPS <targets...>])
# One library from every .cpp in the calling folder; includes are rooted at
# the repository top ("framework/LogManager.h").
function(kpx_library name)
    cmake_parse_arguments(ARG "SHARED" "" "DEPS" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(_src)
        if(ARG_SHARED)
            add_library(${name} SHARED ${_src})
        else()
            add_library(${name} STATIC ${_src})
        endif()
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# kpx_include_fragments(): includes every *.cmake below the calling folder.
function(kpx_include_fragments)
    file(GLOB_RECURSE _frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
    list(SORT _frags)
    foreach(f IN LISTS _frags)
        include(${f})
    endforeach()
endfunction()

if(KPX_BUILD_TESTS AND NOT KPX_FUZZ)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

# The test code itself is compiled without optimisation in the optimised
# builds: it is most of a build's compile time and gains nothing from it,
# while the code under test keeps the build's flags.
set(KPX_TEST_CODE_OPTIONS "$<$<CONFIG:RelWithDebInfo,Release>:-O0>")

# With KPX_TEST_PCH every test source is compiled with the headers most of
# them include (GoogleTest, the common standard headers) precompiled once,
# by kpx_test_pch, rather than parsed again for each. The header is forced
# in first, so it would hide a test source's missing include: the normal
# build keeps it off and so checks them.
function(_kpx_test_pch target)
    if(NOT KPX_TEST_PCH)
        return()
    endif()
    if(NOT TARGET kpx_test_pch)
        set(_stub ${PROJECT_BINARY_DIR}/kpx_test_pch.cpp)
        file(CONFIGURE OUTPUT ${_stub} CONTENT "// The precompiled header's own unit.\n")
        add_library(kpx_test_pch OBJECT ${_stub})
        target_link_libraries(kpx_test_pch PRIVATE GTest::gtest Threads::Threads)
        target_compile_options(kpx_test_pch PRIVATE ${KPX_TEST_CODE_OPTIONS})
        target_precompile_headers(kpx_test_pch PRIVATE
            <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdint>
            <cstring> <fstream> <functional> <map> <memory> <mutex> <sstream> <string>
            <thread> <vector>)
    endif()
    target_precompile_headers(${target} REUSE_FROM kpx_test_pch)
endfunction()

# kpx_gtest(<name> LABELS <labels...> SOURCES <files...> [LIBS <targets...>]
#           [TIMEOUT <seconds>] [OWN_PROGRAM])
# GoogleTest cases whose CTest tests carry the labels and the time-out
# (default 300 s). Sources are relative to the fragment that declares them.
#
# <name> is an object library of the sources, so a fragment may go on to set
# compile definitions, options and dependencies on it. The cases of all the
# units of one area (their first label) are linked into one program,
# <area>_tests: a build links a program an area rather than one a unit, and
# CTest still lists every case by its own name, with its unit's labels and
# time-out. Units of one program share its link, so their test names and
# their helpers that are not file-static (or in an anonymous namespace) must
# not clash. A source that several units of one program list is compiled
# once, with the definitions of all of them.
#
# OWN_PROGRAM keeps the unit a program of its own, named <name>, for cases
# that need a process image of their own; it is implied when a source
# defines main, replaces the global allocator or defines a C function (a
# replaced write(), say).
function(kpx_gtest name)
    if(NOT KPX_BUILD_TESTS OR KPX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "OWN_PROGRAM" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LABELS)
        message(FATAL_ERROR "kpx_gtest(${name}): every test needs a LABELS area")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # Normalised, so that two units naming one file differently share it.
    set(_src)
    foreach(s IN LISTS ARG_SOURCES)
        get_filename_component(_abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
        list(APPEND _src ${_abs})
    endforeach()
    if(NOT ARG_OWN_PROGRAM)
        foreach(s IN LISTS _src)
            file(STRINGS ${s} _own REGEX
                 "^[ \t]*(int[ \t]+main[ \t]*\\(|void[ \t]*\\*[ \t]*operator[ \t]+new|extern[ \t]+\"C\")")
            if(_own)
                set(ARG_OWN_PROGRAM TRUE)
            endif()
        endforeach()
    endif()
    if(ARG_OWN_PROGRAM)
        add_executable(${name} ${_src})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main
                              Threads::Threads)
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
        target_compile_options(${name} PRIVATE ${KPX_TEST_CODE_OPTIONS})
        _kpx_test_pch(${name})
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 120
            PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
        return()
    endif()
    add_library(${name} OBJECT ${_src})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} GTest::gmock GTest::gtest Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${KPX_TEST_CODE_OPTIONS})
    _kpx_test_pch(${name})
    list(GET ARG_LABELS 0 _area)
    set_target_properties(${name} PROPERTIES
        KPX_PROGRAM ${_area}_tests
        KPX_LABELS "${ARG_LABELS}"
        KPX_TIMEOUT ${ARG_TIMEOUT}
        KPX_SOURCES "${_src}")
    set_property(DIRECTORY APPEND PROPERTY KPX_GTEST_UNITS ${name})
    get_property(_deferred DIRECTORY PROPERTY KPX_GTEST_DEFERRED)
    if(NOT _deferred)
        # The programs are made once every fragment of the folder has run.
        set_property(DIRECTORY PROPERTY KPX_GTEST_DEFERRED TRUE)
        cmake_language(DEFER CALL kpx_gtest_programs)
    endif()
endfunction()

# The definition's macro name ("A=1" -> "A").
function(_kpx_macro_name out definition)
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" _m "${definition}")
    set(${out} "${_m}" PARENT_SCOPE)
endfunction()

# Makes the programs of the units kpx_gtest recorded in this folder.
function(kpx_gtest_programs)
    get_property(_units DIRECTORY PROPERTY KPX_GTEST_UNITS)
    set(_programs)
    foreach(u IN LISTS _units)
        get_target_property(_p ${u} KPX_PROGRAM)
        list(APPEND _programs ${_p})
        list(APPEND _units_of_${_p} ${u})
    endforeach()
    list(REMOVE_DUPLICATES _programs)
    if(NOT TARGET kpx_unit_main)
        add_library(kpx_unit_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/UnitMain.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/TestPorts.cpp)
        target_link_libraries(kpx_unit_main PUBLIC GTest::gtest Threads::Threads)
        target_include_directories(kpx_unit_main PRIVATE ${PROJECT_SOURCE_DIR})
    endif()
    foreach(program IN LISTS _programs)
        # A source listed by several units stays with the first, which
        # takes on the definitions of the others for it.
        set(_table)
        foreach(u IN LISTS _units_of_${program})
            get_target_property(_src ${u} KPX_SOURCES)
            get_target_property(_defs ${u} COMPILE_DEFINITIONS)
            if(NOT _defs)
                set(_defs)
            endif()
            get_target_property(_all ${u} SOURCES)
            foreach(s IN LISTS _src)
                string(MAKE_C_IDENTIFIER "${program}/${s}" _key)
                if(DEFINED _owner_${_key})
                    list(REMOVE_ITEM _all ${s})
                    set(_owner ${_owner_${_key}})
                    get_target_property(_owner_defs ${_owner} COMPILE_DEFINITIONS)
                    get_source_file_property(_extra ${s} COMPILE_DEFINITIONS)
                    if(NOT _owner_defs)
                        set(_owner_defs)
                    endif()
                    if(NOT _extra)
                        set(_extra)
                    endif()
                    foreach(d IN LISTS _defs)
                        _kpx_macro_name(_name "${d}")
                        set(_have FALSE)
                        foreach(o IN LISTS _owner_defs _extra)
                            _kpx_macro_name(_oname "${o}")
                            if(_oname STREQUAL _name)
                                if(NOT o STREQUAL d)
                                    message(FATAL_ERROR "kpx_gtest: ${s} is listed by ${_owner} "
                                        "and ${u}, which define ${_name} differently")
                                endif()
                                set(_have TRUE)
                            endif()
                        endforeach()
                        if(NOT _have)
                            list(APPEND _extra "${d}")
                        endif()
                    endforeach()
                    set_source_files_properties(${s} PROPERTIES COMPILE_DEFINITIONS "${_extra}")
                else()
                    set(_owner_${_key} ${u})
                    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${s})
                    string(APPEND _table "    {\"${u}\", \"${_rel}\"},\n")
                endif()
            endforeach()
            set_target_properties(${u} PROPERTIES SOURCES "${_all}")
        endforeach()
        set(_table_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_units.cpp)
        file(CONFIGURE OUTPUT ${_table_file} @ONLY CONTENT
"// Generated by kpx_gtest_programs: the unit of each test source.
#include \"tests/support/UnitMain.h\"
const kpxtest::UnitSource kpxtest::kUnitSources[] = {
${_table}    {nullptr, nullptr}};
")
        add_executable(${program} ${_table_file})
        target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${program} PRIVATE ${_units_of_${program}} kpx_unit_main)
        foreach(u IN LISTS _units_of_${program})
            get_target_property(_labels ${u} KPX_LABELS)
            get_target_property(_timeout ${u} KPX_TIMEOUT)
            gtest_discover_tests(${program}
                TEST_FILTER "unit:${u}"
                TEST_LIST ${u}_TESTS
                DISCOVERY_MODE PRE_TEST
                DISCOVERY_TIMEOUT 120
                PROPERTIES LABELS "${_labels}" TIMEOUT ${_timeout})
        endforeach()
    endforeach()
endfunction()

# kpx_fuzz(<name> LABELS <labels...> SOURCES <files...> [LIBS <targets...>]
#          [CORPUS <dir>] [SECONDS <n>] [OPTIONS <libFuzzer flags...>])
# A libFuzzer target, built only with KPX_FUZZ; its CTest test replays the
# seed corpus and then fuzzes for SECONDS (default 20), failing on any crash.
# OPTIONS go to libFuzzer as they are (-max_len=..., say).
function(kpx_fuzz name)
    if(NOT KPX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "CORPUS;SECONDS" "LABELS;SOURCES;LIBS;OPTIONS" ${ARGN})
    if(NOT ARG_SECONDS)
        set(ARG_SECONDS 20)
    endif()
    set(_src)
    foreach(s IN LISTS ARG_SOURCES)
        if(IS_ABSOLUTE ${s})
            list(APPEND _src ${s})
        else()
            list(APPEND _src ${CMAKE_CURRENT_LIST_DIR}/${s})
        endif()
    endforeach()
    add_executable(${name} ${_src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # What the fuzzing build makes: its fuzz targets and what they link.
    if(NOT TARGET kpx_fuzz_targets)
        add_custom_target(kpx_fuzz_targets)
    endif()
    add_dependencies(kpx_fuzz_targets ${name})
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    set(_dirs ${_work})
    if(ARG_CORPUS)
        if(NOT IS_ABSOLUTE ${ARG_CORPUS})
            set(ARG_CORPUS ${CMAKE_CURRENT_LIST_DIR}/${ARG_CORPUS})
        endif()
        list(APPEND _dirs ${ARG_CORPUS})
    endif()
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                     $<TARGET_FILE:${name}> -max_total_time=${ARG_SECONDS} -timeout=10
                     -rss_limit_mb=2048 -print_final_stats=1 ${ARG_OPTIONS} ${_dirs})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz;${ARG_LABELS}"
                         TIMEOUT ${ARG_SECONDS}0
                         FIXTURES_REQUIRED ${name}_corpus)
    add_test(NAME ${name}_corpus_dir COMMAND ${CMAKE_COMMAND} -E make_directory ${_work})
    set_tests_properties(${name}_corpus_dir PROPERTIES FIXTURES_SETUP ${name}_corpus
                         LABELS "fuzz;${ARG_LABELS}")
endfunction()

# kpx_bench(<name> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark program; run by scripts/bench, never by the tests.
function(kpx_bench name)
    if(NOT KPX_BUILD_BENCH OR KPX_FUZZ)
        return()
    endif()
    find_package(benchmark REQUIRED)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(_src)
    foreach(s IN LISTS ARG_SOURCES)
        if(IS_ABSOLUTE ${s})
            list(APPEND _src ${s})
        else()
            list(APPEND _src ${CMAKE_CURRENT_LIST_DIR}/${s})
        endif()
    endforeach()
    add_executable(${name} ${_src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
