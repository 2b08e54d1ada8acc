find_package(Boost REQUIRED)
kpx_bench(http_bench SOURCES http/HttpBench.cpp LIBS kpxclient Boost::headers)
