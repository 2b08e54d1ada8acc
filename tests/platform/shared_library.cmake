kpx_gtest(shared_library_test LABELS zok SOURCES SharedLibraryTest.cpp LIBS platform)
if(TARGET shared_library_test)
    target_compile_definitions(shared_library_test PRIVATE
        KPX_ZOK_STANDIN_DIR="$<TARGET_FILE_DIR:zok_standin_ZokClient>")
    add_dependencies(shared_library_test zok_standin_ZokClient)
endif()
