# The whole server as one program, with its peers, driven by scripts
# (Debian's python3, the standard library and curl). Each case is a CTest
# test of its own, "acceptance.<case>", so the cases run in parallel and one
# can be run alone; the case names are read from the scripts when CMake
# configures.
if(KPX_BUILD_TESTS AND NOT KPX_FUZZ)
    foreach(suite acceptance faults)
        set(script ${CMAKE_CURRENT_LIST_DIR}/${suite}.py)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
        execute_process(COMMAND /usr/bin/python3 ${script} --list
            OUTPUT_VARIABLE names RESULT_VARIABLE listed)
        if(NOT listed EQUAL 0)
            message(FATAL_ERROR "${script} --list failed")
        endif()
        string(REPLACE "\n" ";" names "${names}")
        foreach(name IN LISTS names)
            if(name STREQUAL "")
                continue()
            endif()
            add_test(NAME ${suite}.${name}
                COMMAND /usr/bin/python3 ${script}
                    --program $<TARGET_FILE:KPXClient>
                    --handler $<TARGET_FILE:kpx_fake_handler>
                    --webservice $<TARGET_FILE:kpx_fake_ws>
                    --ftpserver ${PROJECT_SOURCE_DIR}/tools/ftpserver.py
                    --source ${PROJECT_SOURCE_DIR}
                    ${name})
            set_tests_properties(${suite}.${name} PROPERTIES LABELS acceptance TIMEOUT 300)
            # A case "..._under_load" keeps QDT's load on the server and
            # times each reply: counted as two jobs, so that on a small
            # machine no more than two such cases share its processors.
            if(name MATCHES "_under_load$")
                set_tests_properties(${suite}.${name} PROPERTIES PROCESSORS 2)
            endif()
        endforeach()
    endforeach()
endif()
