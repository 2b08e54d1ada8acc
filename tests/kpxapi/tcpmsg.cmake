kpx_gtest(tcpmsg_frame_test LABELS kpxapi SOURCES TcpMsgFrameTest.cpp LIBS tcpmsg)
kpx_gtest(tcpmsg_server_test LABELS kpxapi SOURCES TcpMsgServerTest.cpp LIBS tcpmsg framelink)
kpx_gtest(tcpmsg_client_test LABELS kpxapi SOURCES TcpMsgClientTest.cpp LIBS tcpmsg framelink)
kpx_fuzz(tcpmsg_frame_fuzz LABELS kpxapi SOURCES TcpMsgFrameFuzz.cpp LIBS tcpmsg SECONDS 20)
