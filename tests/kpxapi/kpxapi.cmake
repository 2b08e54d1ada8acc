kpx_gtest(kpxapi_packing_test LABELS kpxapi
          SOURCES MsgVerTest.cpp PackingTest.cpp FieldRecordTest.cpp LIBS kpxapi)
kpx_gtest(kpxapi_out_message_test LABELS kpxapi
          SOURCES OutMessageTest.cpp MessageTextsTest.cpp LIBS kpxapi)
