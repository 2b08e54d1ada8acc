# Field type conversions against std::to_chars / std::from_chars (the floor
# for number text), dictionary look-ups and pool borrowing.
if(KPX_BUILD_BENCH AND NOT KPX_FUZZ)
    kpx_bench(fieldtypes_bench
              SOURCES fieldtypes/ScalarBench.cpp fieldtypes/OrderBookBench.cpp
                      fieldtypes/AllocationCounter.cpp fieldtypes/BenchMain.cpp
              LIBS fieldtypes)
    target_compile_definitions(fieldtypes_bench PRIVATE KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
