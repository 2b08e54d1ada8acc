find_package(Boost REQUIRED)
kpx_bench(runtime_bench SOURCES runtime/RuntimeBench.cpp LIBS framework Boost::headers)
