# The whole server as one program, with its peers, driven by a script
# (acceptance.py: Debian's python3, the standard library and curl).
if(KPX_BUILD_TESTS AND NOT KPX_FUZZ)
    add_test(NAME acceptance
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/acceptance.py
            --program $<TARGET_FILE:KPXClient>
            --handler $<TARGET_FILE:kpx_fake_handler>
            --webservice $<TARGET_FILE:kpx_fake_ws>
            --ftpserver ${PROJECT_SOURCE_DIR}/tools/ftpserver.py
            --source ${PROJECT_SOURCE_DIR})
    set_tests_properties(acceptance PROPERTIES LABELS acceptance TIMEOUT 900)
endif()
