kpx_gtest(snap_request_test LABELS client TIMEOUT 600
          SOURCES SnapRequestTest.cpp support/ProgramRun.cpp LIBS kpxclient apihandler kpx_httppeer)
if(TARGET snap_request_test)
    add_dependencies(snap_request_test KPXClient)
    target_compile_definitions(snap_request_test PRIVATE
        KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc"
        KPX_CLIENT_PROGRAM="$<TARGET_FILE:KPXClient>")
endif()
kpx_gtest(snap_message_test LABELS client
          SOURCES SnapMessageTest.cpp LIBS kpxclient)
if(TARGET snap_message_test)
    target_compile_definitions(snap_message_test PRIVATE
        KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
