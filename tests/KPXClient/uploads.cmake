# Record-file uploads and the field-list checker, against real FTP servers
# (tools/ftpserver.py) and a real API server with a test handler.
kpx_gtest(client_upload_test LABELS client TIMEOUT 240
    SOURCES UploadTest.cpp UploadFileTest.cpp UploadWorkerTest.cpp
    LIBS kpxclient apihandler kpx_ftpserver)
kpx_gtest(client_field_list_check_test LABELS client TIMEOUT 240
    SOURCES FieldListCheckTest.cpp
    LIBS kpxclient kpx_ftpserver)
# The same through the whole program: a temporary configuration, the test
# handler on its API port, FTP servers on 127.0.0.1 and 127.0.0.2.
kpx_gtest(client_upload_program_test LABELS client TIMEOUT 300
    SOURCES UploadProgramTest.cpp FieldListCheckProgramTest.cpp support/ProgramRun.cpp
    LIBS kpxclient apihandler kpx_ftpserver kpx_httppeer)
if(TARGET client_upload_program_test)
    add_dependencies(client_upload_program_test KPXClient)
    target_compile_definitions(client_upload_program_test PRIVATE
        KPX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc"
        KPX_CLIENT_PROGRAM="$<TARGET_FILE:KPXClient>")
endif()
