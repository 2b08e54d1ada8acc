kpx_gtest(host_addresses_test LABELS client SOURCES HostAddressesTest.cpp LIBS kpxclient)
kpx_gtest(outgoing_connects_test LABELS client SOURCES OutgoingConnectsTest.cpp LIBS kpxclient)
