kpx_gtest(async_resolver_test LABELS platform SOURCES AsyncResolverTest.cpp LIBS platform)
