kpx_gtest(kpxapi_server_test LABELS kpxapi SOURCES KPXAPIServerTest.cpp LIBS apihandler kpxapi)
kpx_gtest(kpxapi_request_handoff_test LABELS kpxapi SOURCES RequestHandOffTest.cpp LIBS kpxapi)
