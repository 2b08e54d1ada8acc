// Feeds arbitrary bytes to every primitive decoder, the extract operations,
// the decode set-up and the text parsers. The first byte picks the
// operation; the rest is the input, in an exact-size heap copy so that any
// read past it is caught.

#include <cstdint>
#include <cstring>
#include <memory>

#include "Data/Impl/znqbIntPrimitiveDecoders.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "Data/Impl/znqbTextConversions.h"
#include "tests/Data/Impl/fuzz/FuzzInput.h"

namespace {

// Every way of reading one encoded primitive.
void decodeEveryWay(const znqbEncBuffer& enc) {
    // Covers every type code from ZNQB_DATA_DT_UNKNOWN through ZNQB_DATA_DT_BUFFER, so the same
    // bytes reach each decoder and printer whether or not they suit the type. Results are ignored:
    // only crashes and out-of-bounds accesses count.
    for (uint8_t type = ZNQB_DATA_DT_UNKNOWN; type <= ZNQB_DATA_DT_BUFFER; ++type) {
        // Scratch for the decoded value, aligned to 8 so 64-bit members can be written in place.
        alignas(8) unsigned char record[32];
        znqbDecodePrimitive(&enc, type, record);
        unsigned char text[1023];
        QelBuffer out = {sizeof(text), text};
        znqbPrimitiveToString(&out, type, &enc);
        // A tight room must give a status, never a write past it.
        unsigned char small[6];
        QelBuffer tight = {sizeof(small), small};
        znqbPrimitiveToString(&tight, type, &enc);
    }
}

// Takes values one after another with the extract operation of a class.
void walk(znqbDecodeIterator* iter, bool prefixed) {
    // At most 64 values per input, so a payload that keeps yielding values cannot loop long; the
    // first extract that fails ends the walk.
    for (int i = 0; i < 64; ++i) {
        znqbEncBuffer enc = {};
        znqbRet ret =
            prefixed ? _znqbExtractLengthPrefixed(iter, &enc) : _znqbExtractPrimitive(iter, &enc);
        if (ret != ZNQB_RET_SUCCESS) {
            return;
        }
        decodeEveryWay(enc);
    }
}

// Points the iterator straight at the raw bytes as its level-0 payload, without going through
// znqbSetDecodeIteratorBuffer (case 3 uses that), so the extract operations see the data as it is.
void overPayload(znqbDecodeIterator* iter, unsigned char* data, size_t size) {
    znqbClearDecodeIterator(iter);
    iter->_pBuffer = {static_cast<uint32_t>(size), data};
    iter->_curBufPtr = data;
    iter->levelInfo[0]._endOfContainer = data + size;
}

// Encoders and decoders must agree on every value they accept.
void roundTrip(const unsigned char* data, size_t size) {
    // The int takes bytes 0-7 and the real bytes 8-16, so 17 bytes is the least that can be read;
    // the date-time reuses bytes 0-5 and 8-15.
    if (size < 17) {
        return;
    }
    unsigned char out[32];
    znqbEncodeIterator iter;
    // Zeroed first and then cleared, so the iterator starts from a known state even in members the
    // clear call may not set.
    std::memset(static_cast<void*>(&iter), 0, sizeof(iter));
    znqbClearEncodeIterator(&iter);
    QelBuffer buffer = {sizeof(out), out};
    znqbSetEncodeIteratorBuffer(&iter, &buffer);
    znqbEncBuffer enc = {};
    // Decoding reads straight from out; each encoder writes from its start because the buffer is
    // set again before the real and the date-time.
    enc._data = out;

    int64_t i;
    std::memcpy(&i, data, 8);
    znqbEncodeInt(&iter, &i);
    enc.length = znqbGetEncodedLength(&iter);
    int64_t iBack = 0;
    if (znqbDecodeInt(&enc, &iBack) != ZNQB_RET_SUCCESS || iBack != i) {
        __builtin_trap();
    }

    // format % 31 keeps it in 0..30; e.g. data[8] = 40 gives 9.
    znqbReal r = {static_cast<uint8_t>(data[8] % 31), 0};
    std::memcpy(&r.mantissa, data + 9, 8);
    znqbSetEncodeIteratorBuffer(&iter, &buffer);
    znqbEncodeReal(&iter, &r);
    enc.length = znqbGetEncodedLength(&iter);
    znqbReal rBack = {};
    if (znqbDecodeReal(&enc, &rBack) != ZNQB_RET_SUCCESS || rBack.format != r.format ||
        rBack.mantissa != r.mantissa) {
        __builtin_trap();
    }
    // Real to text and back again is run only for crashes; the parsed value is not compared.
    char scratch[64];
    const char* text = znqbRealToText(scratch, sizeof(scratch), &r);
    znqbReal parsed;
    znqbStringToReal(&parsed, text, scratch + sizeof(scratch) - 1);

    znqbDateTime dt = {};
    // Each field is masked to its range: day 0..31, month 0..12, year 20 bits; e.g. data[2..4] =
    // 01 02 03 gives 0x1000 | 0x20 | 0x03 = 0x1023.
    dt.date.day = data[0] & 0x1F;
    dt.date.month = data[1] % 13;
    dt.date.year = (static_cast<uint32_t>(data[2]) << 12 | data[3] << 4 | data[4]) & 0xFFFFF;
    dt.time.precision = data[5] % 3;
    std::memcpy(&dt.time.value, data + 8, 8);
    // The time value is kept to 17, 27 or 40 bits for precision 0, 1 or 2.
    dt.time.value &=
        dt.time.precision == 0 ? 0x1FFFF : (dt.time.precision == 1 ? 0x7FFFFFF : 0xFFFFFFFFFF);
    znqbSetEncodeIteratorBuffer(&iter, &buffer);
    znqbEncodeDateTime(&iter, &dt);
    enc.length = znqbGetEncodedLength(&iter);
    znqbDateTime dtBack = {};
    if (znqbDecodeDateTime(&enc, &dtBack) != ZNQB_RET_SUCCESS || dtBack.date.day != dt.date.day ||
        dtBack.date.month != dt.date.month || dtBack.date.year != dt.date.year ||
        dtBack.time.precision != dt.time.precision || dtBack.time.value != dt.time.value) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // FuzzInput needs at least the op byte.
    if (size == 0) {
        return 0;
    }
    codecfuzz::FuzzInput fuzzInput(input, size);
    uint8_t op = fuzzInput.op;
    size = fuzzInput.size;
    unsigned char* bytes = fuzzInput.data();
    unsigned char* p = bytes;

    // The low three bits choose the operation, with 6 and 7 both going to the round trip; the
    // higher bits are free to act as parameters in cases 0 and 3.
    switch (op % 8) {
        case 0: {
            // One encoding, with 0..16 of its leading bytes held in _pad.
            znqbEncBuffer enc = {};
            // op >> 3 is 0..31, folded to 0..16; e.g. op = 0xF8 gives 31 % 17 = 14, then it is
            // clamped to the data size.
            size_t hint = (op >> 3) % 17;
            if (hint > size) {
                hint = size;
            }
            enc.length = static_cast<uint32_t>(size);
            enc._hint = static_cast<uint8_t>(hint);
            std::memcpy(enc._pad, p, hint);
            // When every byte fits in the hint, _data points at _pad itself.
            enc._data = hint == size ? enc._pad : p + hint;
            // Only the bytes after the hint stay in the message.
            std::unique_ptr<unsigned char[]> rest(new unsigned char[size - hint + 1]);
            // The tail gets its own heap block, so a read past the end of the message still lands
            // outside the bytes copied from the input.
            std::memcpy(rest.get(), p + hint, size - hint);
            if (hint < size) {
                enc._data = rest.get();
            }
            decodeEveryWay(enc);
            break;
        }
        case 1:
        case 2: {
            znqbDecodeIterator iter;
            overPayload(&iter, p, size);
            // Case 1 uses plain extraction, case 2 the length-prefixed one.
            walk(&iter, op % 8 == 2);
            break;
        }
        case 3: {
            znqbEncBuffer enc = {};
            enc.length = static_cast<uint32_t>(size);
            enc._data = p;
            znqbDecodeIterator iter;
            znqbClearDecodeIterator(&iter);
            if (znqbSetDecodeIteratorBuffer(&iter, &enc) == ZNQB_RET_SUCCESS) {
                // Bit 3 of op, which the case choice does not use, picks the extract kind.
                walk(&iter, (op & 8) != 0);
            }
            QelBuffer payload;
            // The same bytes are read again as a length-prefixed buffer, its payload bounded by
            // the end of the input.
            enc._lengthPrefixed = 1;
            znqbGetEncBufferPayload(&payload, &enc);
            znqbDecodeLengthBounded(&payload, p, p + size);
            break;
        }
        case 4: {
            znqbReal r;
            const char* text = reinterpret_cast<const char*>(p);
            // The text is not NUL-terminated; the parser gets an end pointer instead.
            znqbStringToReal(&r, text, text + size);
            break;
        }
        case 5: {
            // The date and time readers take NUL-terminated text.
            p[size] = '\0';
            // The terminator written above uses the spare byte that FuzzInput allocates past the
            // data.
            QelBuffer in = {static_cast<uint32_t>(size), p};
            znqbDateTime dt;
            znqbStringToDate(&dt.date, &in);
            znqbStringToTime(&dt.time, &in);
            znqbStringToDateTime(&dt, &in);
            znqbStringToDateTimeMDY(&dt, reinterpret_cast<const char*>(p));
            unsigned char text[64];
            for (uint8_t type = ZNQB_DATA_DT_DATE; type <= ZNQB_DATA_DT_DATETIME; ++type) {
                // Room is op % 64, which is always one of 5, 13, ..., 61 because op % 8 is 5, so
                // the formatters meet different cut-offs; e.g. op = 0x45 gives 5 bytes.
                QelBuffer out = {static_cast<uint32_t>(op % sizeof(text)), text};
                znqbDateTimeToString(&out, type, &dt);
            }
            break;
        }
        default:
            // Cases 6 and 7.
            roundTrip(p, size);
            break;
    }
    return 0;
}
