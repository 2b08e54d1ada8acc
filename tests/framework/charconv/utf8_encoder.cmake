kpx_gtest(charconv_utf8_encoder_test LABELS charconv kpxapi
          SOURCES Utf8EncoderTest.cpp LIBS charconv)
