if(KPX_BUILD_TESTS AND NOT KPX_FUZZ)
    # The application the process tests run as a child.
    add_executable(process_test_program ${CMAKE_CURRENT_LIST_DIR}/ProcessTestProgram.cpp)
    target_link_libraries(process_test_program PRIVATE framework zok)
    target_include_directories(process_test_program PRIVATE ${PROJECT_SOURCE_DIR})
endif()

kpx_gtest(process_test LABELS process
          SOURCES ProcessTest.cpp ProcessHarness.cpp ../platform/SyslogCapture.cpp)
if(TARGET process_test)
    add_dependencies(process_test process_test_program)
    target_compile_definitions(process_test PRIVATE
        KPX_PROCESS_TEST_PROGRAM="$<TARGET_FILE:process_test_program>")
endif()
