find_package(Boost REQUIRED)
kpx_bench(tcp_bench SOURCES tcp/TcpBench.cpp LIBS framework Boost::headers)
