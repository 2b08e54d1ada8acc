kpx_gtest(hexdump_test LABELS tcp SOURCES tcp/HexdumpTest.cpp LIBS framework)
kpx_gtest(tcp_message_test LABELS tcp SOURCES tcp/TCPMessageTest.cpp LIBS framework)
kpx_gtest(tcp_connection_test LABELS tcp SOURCES tcp/TCPConnectionTest.cpp LIBS framework)
kpx_gtest(tcp_message_queue_test LABELS tcp SOURCES tcp/TCPMessageQueueTest.cpp LIBS framework)
