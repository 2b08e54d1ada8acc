kpx_gtest(urllib_listing_test LABELS urllib TIMEOUT 60 SOURCES FtpListingTest.cpp LIBS urllib)

set(_urllib_support PeerProcess.cpp UrllibTestSupport.cpp)
kpx_gtest(urllib_core_test LABELS urllib TIMEOUT 60
          SOURCES UrllibCoreTest.cpp ${_urllib_support} LIBS urllib)
kpx_gtest(urllib_http_test LABELS urllib TIMEOUT 180
          SOURCES HttpTransferTest.cpp ${_urllib_support} LIBS urllib)
kpx_gtest(urllib_ftp_test LABELS urllib TIMEOUT 180
          SOURCES FtpTransferTest.cpp ${_urllib_support} LIBS urllib)

# The peers run on Debian's interpreter, which has the FTP server library.
foreach(_t urllib_core_test urllib_http_test urllib_ftp_test)
    if(TARGET ${_t})
        target_compile_definitions(${_t} PRIVATE
            KPX_TEST_PYTHON3="/usr/bin/python3"
            KPX_TEST_PEERS_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/peers.py")
    endif()
endforeach()

kpx_fuzz(urllib_listing_fuzz LABELS urllib SOURCES listing_fuzz.cpp LIBS urllib
         CORPUS listing_corpus SECONDS 20)
