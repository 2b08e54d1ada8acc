kpx_gtest(charconv_decoder_test LABELS charconv
          SOURCES QavinDecoderTest.cpp Utf8DecoderTest.cpp LIBS charconv)
kpx_gtest(charconv_encoder_test LABELS charconv SOURCES CharsetEncodersTest.cpp LIBS charconv)
kpx_gtest(charconv_round_trip_test LABELS charconv SOURCES CharsetRoundTripTest.cpp LIBS charconv)
kpx_fuzz(charconv_decode_fuzz LABELS charconv SOURCES qavin_decode_fuzz.cpp LIBS charconv
         CORPUS fuzz_corpus SECONDS 20)
