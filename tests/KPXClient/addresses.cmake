kpx_gtest(host_addresses_test LABELS client SOURCES HostAddressesTest.cpp LIBS kpxclient)
