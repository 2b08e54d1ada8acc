kpx_gtest(kpxapi_packing_test LABELS kpxapi SOURCES
              MsgVerTest.cpp PackingTest.cpp FieldRecordTest.cpp LIBS kpxapi)
    kpx_gtest(kpxapi_out_message_test LABELS kpxapi SOURCES
                  OutMessageTest.cpp MessageTextsTest.cpp LIBS kpxapi)
        kpx_gtest(kpxapi_in_message_test LABELS kpxapi SOURCES
                      InMessageTest.cpp RegistrationTest.cpp InMessageSamples.cpp LIBS kpxapi)
kpx_fuzz(kpxapi_decode_fuzz LABELS kpxapi SOURCES in_decode_fuzz.cpp LIBS kpxapi
         CORPUS fuzz_corpus SECONDS 20)
kpx_gtest(kpxapi_fields_test LABELS kpxapi
          SOURCES FieldPrototypesTest.cpp QavinFieldsTest.cpp LIBS kpxapi)
