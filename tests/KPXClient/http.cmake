kpx_gtest(http_header_test LABELS http SOURCES HttpHeaderTest.cpp LIBS kpxclient)
kpx_gtest(http_session_test LABELS http
    SOURCES SessionTest.cpp FramingTest.cpp support/TestClient.cpp
    LIBS kpxclient kpx_httppeer)
kpx_gtest(http_server_session_test LABELS http
    SOURCES ServerSessionTest.cpp support/TestClient.cpp
    LIBS kpxclient kpx_httppeer)
kpx_gtest(http_client_session_test LABELS http
    SOURCES ClientSessionTest.cpp JobTest.cpp support/TestClient.cpp
    LIBS kpxclient kpx_httppeer)
kpx_fuzz(http_header_fuzz LABELS http SOURCES fuzz/HttpHeaderFuzz.cpp LIBS kpxclient
    CORPUS fuzz/corpus SECONDS 20)
