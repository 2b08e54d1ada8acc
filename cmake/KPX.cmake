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

# kpx_gtest(<name> LABELS <labels...> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest program whose cases become CTest tests carrying the labels.
# Sources are relative to the fragment that declares the test.
function(kpx_gtest name)
    if(NOT KPX_BUILD_TESTS OR KPX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LABELS)
        message(FATAL_ERROR "kpx_gtest(${name}): every test needs a LABELS area")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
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
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# kpx_fuzz(<name> LABELS <labels...> SOURCES <files...> [LIBS <targets...>]
#          [CORPUS <dir>] [SECONDS <n>])
# A libFuzzer target, built only with KPX_FUZZ; its CTest test replays the
# seed corpus and then fuzzes for SECONDS (default 20), failing on any crash.
function(kpx_fuzz name)
    if(NOT KPX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "CORPUS;SECONDS" "LABELS;SOURCES;LIBS" ${ARGN})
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
                     -rss_limit_mb=2048 -print_final_stats=1 ${_dirs})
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
