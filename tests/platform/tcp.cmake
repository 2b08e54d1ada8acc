kpx_gtest(socket_test LABELS tcp SOURCES SocketTest.cpp LIBS platform)
