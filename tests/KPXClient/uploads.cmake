# Record-file uploads and the field-list checker, against real FTP servers
# (tools/ftpserver.py) and a real API server with a test handler.
kpx_gtest(client_upload_test LABELS client TIMEOUT 240
    SOURCES UploadTest.cpp UploadFileTest.cpp UploadWorkerTest.cpp
    LIBS kpxclient apihandler kpx_ftpserver)
kpx_gtest(client_field_list_check_test LABELS client TIMEOUT 240
    SOURCES FieldListCheckTest.cpp
    LIBS kpxclient kpx_ftpserver)
