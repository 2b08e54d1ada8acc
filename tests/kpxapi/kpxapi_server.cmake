kpx_gtest(kpxapi_server_test LABELS kpxapi SOURCES KPXAPIServerTest.cpp LIBS apihandler kpxapi)
