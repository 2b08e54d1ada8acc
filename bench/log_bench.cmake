if(KPX_BUILD_BENCH AND NOT KPX_FUZZ)
    find_package(spdlog REQUIRED)
    kpx_bench(log_bench SOURCES log_bench.cpp LIBS framework spdlog::spdlog)
endif()
