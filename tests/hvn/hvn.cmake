kpx_gtest(hvn_dictionary_test LABELS fieldtypes
          SOURCES DataDictionaryTest.cpp FieldListFileTest.cpp HVNDataTypeTest.cpp
          LIBS hvn)
if(TARGET hvn_dictionary_test)
    target_compile_definitions(hvn_dictionary_test PRIVATE
        KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
