kpx_gtest(fieldtypes_base_test LABELS fieldtypes
          SOURCES BaseFieldTypeTest.cpp FieldTypePoolTest.cpp FieldTypePoolManagerTest.cpp
          LIBS fieldtypes)
if(TARGET fieldtypes_base_test)
    target_compile_definitions(fieldtypes_base_test PRIVATE
        KPX_ETC_DIR="${PROJECT_SOURCE_DIR}/etc")
endif()
kpx_gtest(fieldtypes_scalar_test LABELS fieldtypes
          SOURCES DecimalTextTest.cpp NumericFieldTypeTest.cpp BoolEnumFieldTypeTest.cpp
                  DateTimeFieldTypeTest.cpp
          LIBS fieldtypes)
kpx_gtest(fieldtypes_buffer_test LABELS fieldtypes
          SOURCES RealFieldTypeTest.cpp BufferFieldTypeTest.cpp ListFieldTypeTest.cpp
          LIBS fieldtypes)
