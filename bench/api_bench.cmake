find_package(Boost REQUIRED)
kpx_bench(api_bench SOURCES api/ApiBench.cpp LIBS apihandler kpxapi Boost::headers)
