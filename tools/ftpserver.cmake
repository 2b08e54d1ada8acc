# The loopback FTP server for tests (ftpserver.py, on Debian's interpreter,
# which has python3-pyftpdlib) and its C++ fixture, tests/support/FtpServer.h:
# link kpx_ftpserver to use it.
add_library(kpx_ftpserver INTERFACE)
target_include_directories(kpx_ftpserver INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(kpx_ftpserver INTERFACE
    KPX_FTPSERVER_PYTHON="/usr/bin/python3"
    KPX_FTPSERVER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/ftpserver.py")
