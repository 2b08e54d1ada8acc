#include <cstring>

#include "Data/Impl/znqbIntPrimitiveEncoders.h"
#include "Data/Impl/znqbIntTransforms.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbUtils.h"

namespace {

enum Kind { kInt, kUInt, kReal, kTime, kOptTime, kDateTime, kDate, kBuffer, kAsSeconds, kAsMilli };

template <Kind K>
struct RecordOf;
template <>
struct RecordOf<kInt> {
    typedef int64_t type;
};
template <>
struct RecordOf<kUInt> {
    typedef uint64_t type;
};
template <>
struct RecordOf<kReal> {
    typedef znqbReal type;
};
template <>
struct RecordOf<kTime> {
    typedef znqbTime type;
};
template <>
struct RecordOf<kOptTime> {
    typedef znqbTime type;
};
template <>
struct RecordOf<kAsSeconds> {
    typedef znqbTime type;
};
template <>
struct RecordOf<kAsMilli> {
    typedef znqbTime type;
};
template <>
struct RecordOf<kDateTime> {
    typedef znqbDateTime type;
};
template <>
struct RecordOf<kDate> {
    typedef znqbDate type;
};
template <>
struct RecordOf<kBuffer> {
    typedef QelBuffer type;
};

const char kEncoders[] = "znqbIntTransformEncoders";
const char kDecoders[] = "znqbIntTransformDecoders";

void check(bool ok, const char* text, const char* source, unsigned line) {
    if (!ok) {
        znqbAssertFail(text, source, line);
    }
}

// The assertion texts name the slot's arguments.
const char* const kDeltaEncodeTexts[4] = {
    "deltaBaseData && deltaCurrentData && deltaOutData",
    "deltaBaseData && deltaCurrentDataEncoded && deltaOutData",
    "deltaBaseDataEncoded && deltaCurrentData && deltaOutData",
    "deltaBaseDataEncoded && deltaCurrentDataEncoded && deltaOutData",
};
const char* const kSubstituteEncodeTexts[4] = {
    "subOrigData && subCurrentData",
    "subOrigData && subCurrentDataEncoded",
    "subOrigDataEncoded && subCurrentData",
    "subOrigDataEncoded && subCurrentDataEncoded",
};

// Reads an argument: the record itself, or its encoding through the
// type's decoder (a code or a failure is returned as it comes).
template <Kind K>
znqbRet read(const void* arg, bool encoded, typename RecordOf<K>::type* out) {
    typedef typename RecordOf<K>::type Record;
    if (!encoded) {
        *out = *static_cast<const Record*>(arg);
        return ZNQB_RET_SUCCESS;
    }
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    const znqbEncBuffer* enc = static_cast<const znqbEncBuffer*>(arg);
    switch (K) {
        case kInt:
            return znqbDecodeInt(enc, reinterpret_cast<int64_t*>(out));
        case kUInt:
            return znqbDecodeUInt(enc, reinterpret_cast<uint64_t*>(out));
        case kReal:
            return znqbDecodeReal(enc, reinterpret_cast<znqbReal*>(out));
        case kDateTime:
            return znqbDecodeDateTime(enc, reinterpret_cast<znqbDateTime*>(out));
        case kDate:
            return znqbDecodeDate(enc, reinterpret_cast<znqbDate*>(out));
        case kBuffer:
            return znqbDecodeBuffer(enc, reinterpret_cast<QelBuffer*>(out));
        default:
            return znqbDecodeTime(enc, reinterpret_cast<znqbTime*>(out));
    }
}

bool isCode(znqbRet ret) {
    return ret >= 0 && ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE;
}

// The result holds a primitive code.
znqbRet setCode(znqbEncBuffer* out, znqbRet code) {
    out->_pad[0] = static_cast<unsigned char>(code & 0x1F);
    out->length = 1;
    out->_hint = 1;
    return ZNQB_RET_SUCCESS;
}

// The result's bytes written in its own _pad up to `end`.
znqbRet setInline(znqbEncBuffer* out, const unsigned char* end) {
    uint8_t length = static_cast<uint8_t>(end - out->_pad);
    out->length = length;
    out->_hint = length;
    out->_data = out->_pad;
    out->_lengthPrefixed = 0;
    return ZNQB_RET_SUCCESS;
}

// Copies an encoding of up to 16 bytes into the result's _pad.
znqbRet copyEncoding(znqbEncBuffer* out, const znqbEncBuffer* from) {
    if (from->length > sizeof(out->_pad)) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned char bytes[16];
    _znqbPutLogical(bytes, from);
    std::memcpy(out->_pad, bytes, from->length);
    return setInline(out, out->_pad + from->length);
}

uint64_t timeLimit(uint8_t precision) {
    return precision == 0 ? (UINT64_C(1) << 17)
                          : (precision == 1 ? (UINT64_C(1) << 27) : (UINT64_C(1) << 40));
}

// The shortest time form for values below 2^59.
unsigned char* putShortestTime(unsigned char* p, uint8_t precision, uint64_t v) {
    unsigned n = 1;
    while (n < 7 && v >= (UINT64_C(1) << (3 + 8 * n))) {
        ++n;
    }
    *p++ = static_cast<unsigned char>((n << 5) | ((precision & 3) << 3) | ((v >> (8 * n)) & 7));
    _znqbPutBE(p, v, n);
    return p + n;
}

// ---- DELTA

template <Kind K, bool BaseEnc, bool CurEnc>
znqbRet deltaEncode(const void* base, const void* current, void* out) {
    check(base != nullptr && current != nullptr && out != nullptr,
          kDeltaEncodeTexts[(BaseEnc ? 2 : 0) + (CurEnc ? 1 : 0)], kEncoders, __LINE__);
    typedef typename RecordOf<K>::type Record;
    Record c;
    Record b;
    znqbRet ret = read<K>(current, CurEnc, &c);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;  // a code travels untransformed; a failure ends the field
    }
    ret = read<K>(base, BaseEnc, &b);
    if (ret < 0) {
        return ret;
    }
    Record* result = static_cast<Record*>(out);
    if (isCode(ret)) {
        *result = c;
        return ZNQB_RET_SUCCESS;
    }
    if constexpr (K == kInt || K == kUInt) {
        *result = static_cast<Record>(static_cast<uint64_t>(c) - static_cast<uint64_t>(b));
    } else if constexpr (K == kReal) {
        if (c.format != b.format) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        result->format = c.format;
        result->mantissa = static_cast<int64_t>(static_cast<uint64_t>(c.mantissa) -
                                                static_cast<uint64_t>(b.mantissa));
    } else if constexpr (K == kTime || K == kOptTime) {
        // A value the restoring form cannot hold would come back truncated.
        uint64_t limit = K == kTime ? timeLimit(c.precision) : (UINT64_C(1) << 59);
        if (c.precision != b.precision || c.precision > 2 || c.value >= limit) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        result->precision = c.precision;
        result->value = c.value - b.value;
    } else if constexpr (K == kDateTime) {
        // Only the time travels: a value on another date than the base's
        // cannot be carried.
        if (c.time.precision != b.time.precision || c.time.precision > 2 ||
            c.time.value >= timeLimit(c.time.precision) || c.date.day != b.date.day ||
            c.date.month != b.date.month || c.date.year != b.date.year) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        result->date = b.date;
        result->time.precision = c.time.precision;
        result->time.value = c.time.value - b.time.value;
    }
    return ZNQB_RET_SUCCESS;
}

template <Kind K, bool BaseEnc>
znqbRet deltaDecode(const void* base, const znqbEncBuffer* transmitted, znqbEncBuffer* out) {
    check(base != nullptr && transmitted != nullptr && out != nullptr,
          BaseEnc ? "deltaBaseDataEncoded && deltaCurrentData && deltaOutData"
                  : "deltaBaseData && deltaCurrentData && deltaOutData",
          kDecoders, __LINE__);
    typedef typename RecordOf<K>::type Record;
    Record b;
    znqbRet ret = read<K>(base, BaseEnc, &b);
    if (ret < 0) {
        return ret;
    }
    if (isCode(ret)) {
        if constexpr (K == kInt || K == kUInt) {
            b = 0;
        } else {
            // Without a base the transmitted value is the value.
            return copyEncoding(out, transmitted);
        }
    }
    Record t;
    if constexpr (K == kOptTime) {
        ret = _znqbDecodeSignedTime(transmitted, &t);
    } else {
        ret = read<K>(transmitted, true, &t);
    }
    if (isCode(ret)) {
        return setCode(out, ret);
    }
    if (ret < 0) {
        return ret;
    }
    unsigned char* end = out->_pad;
    if constexpr (K == kInt) {
        end = _znqbPutInt(
            out->_pad, static_cast<int64_t>(static_cast<uint64_t>(b) + static_cast<uint64_t>(t)));
    } else if constexpr (K == kUInt) {
        end = _znqbPutUInt(out->_pad, b + t);
    } else if constexpr (K == kReal) {
        if (t.format != b.format || b.format > ZNQB_REAL_MAX_DIVISOR) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutReal(out->_pad, b.format,
                           static_cast<int64_t>(static_cast<uint64_t>(b.mantissa) +
                                                static_cast<uint64_t>(t.mantissa)));
    } else if constexpr (K == kTime) {
        if (t.precision != b.precision || b.precision > 2) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutTime(out->_pad, b.precision, b.value + t.value);
    } else if constexpr (K == kOptTime) {
        uint64_t sum = b.value + t.value;
        if (t.precision != b.precision || sum >= (UINT64_C(1) << 59)) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = putShortestTime(out->_pad, b.precision, sum);
    } else if constexpr (K == kDateTime) {
        if (t.time.precision != b.time.precision || b.time.precision > 2 ||
            !_znqbDateInRange(&b.date)) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutDateTime(out->_pad, &b.date, b.time.precision, b.time.value + t.time.value);
    }
    return setInline(out, end);
}

// ---- SCALE

const double kFactor[ZNQB_SET_SCALE_FORMATS] = {
    1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,
    1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 0.0,
};

const int64_t kMultiplier[ZNQB_SET_SCALE_FORMATS] = {
    1,
    10,
    100,
    1000,
    10000,
    100000,
    1000000,
    10000000,
    100000000,
    1000000000,
    10000000000,
    100000000000,
    1000000000000,
    10000000000000,
    100000000000000,
    1000000000000000,
    10000000000000000,
    100000000000000000,
    1000000000000000000,
    0,
};

// v scaled down by 10^f, truncated toward zero; false when the result is not
// exact (or, as a double, not a 64-bit number).
bool scaleSigned(int64_t v, unsigned f, int64_t* out) {
    double d = static_cast<double>(v) * kFactor[f];
    if (!(d > -9223372036854775808.0 - 1.0 && d < 9223372036854775808.0)) {
        return false;
    }
    int64_t r = static_cast<int64_t>(d);
    *out = r;
    return static_cast<uint64_t>(r) * static_cast<uint64_t>(kMultiplier[f]) ==
           static_cast<uint64_t>(v);
}

bool scaleUnsigned(uint64_t v, unsigned f, uint64_t* out) {
    double d = static_cast<double>(v) * kFactor[f];
    if (!(d >= 0.0 && d < 18446744073709551616.0)) {
        return false;
    }
    uint64_t r = static_cast<uint64_t>(d);
    *out = r;
    return r * static_cast<uint64_t>(kMultiplier[f]) == v;
}

template <Kind K, bool CurEnc>
znqbRet scaleEncode(const void* formatValue, const void* current, void* out) {
    check(formatValue != nullptr && current != nullptr && out != nullptr,
          CurEnc ? "formatValue && scaleCurrentDataEncoded && scaleOutData"
                 : "formatValue && scaleCurrentData && scaleOutData",
          kEncoders, __LINE__);
    typedef typename RecordOf<K>::type Record;
    Record c;
    znqbRet ret = read<K>(current, CurEnc, &c);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    unsigned f = *static_cast<const uint8_t*>(formatValue);
    if (f >= ZNQB_SET_SCALE_FORMATS) {
        return ZNQB_RET_TRANSFORM_MISMATCH;
    }
    Record* result = static_cast<Record*>(out);
    bool exact;
    if constexpr (K == kInt) {
        exact = scaleSigned(c, f, result);
    } else if constexpr (K == kUInt) {
        exact = scaleUnsigned(c, f, result);
    } else {
        result->format = c.format;
        exact = scaleSigned(c.mantissa, f, &result->mantissa);
    }
    return exact ? ZNQB_RET_SUCCESS : ZNQB_RET_TRANSFORM_MISMATCH;
}

template <Kind K>
znqbRet scaleDecode(const void* formatValue, const znqbEncBuffer* transmitted, znqbEncBuffer* out) {
    check(transmitted != nullptr && out != nullptr, "scaleCurrentData && scaleOutData", kDecoders,
          __LINE__);
    typedef typename RecordOf<K>::type Record;
    // Format values beyond the scale tables are refused.
    unsigned f =
        formatValue == nullptr ? ZNQB_SET_SCALE_FORMATS : *static_cast<const uint8_t*>(formatValue);
    Record t;
    znqbRet ret = read<K>(transmitted, true, &t);
    if (isCode(ret)) {
        return setCode(out, ret);
    }
    if (ret < 0) {
        return ret;
    }
    if (f >= ZNQB_SET_SCALE_FORMATS) {
        return ZNQB_RET_TRANSFORM_MISMATCH;
    }
    uint64_t m = static_cast<uint64_t>(kMultiplier[f]);
    unsigned char* end;
    if constexpr (K == kInt) {
        end = _znqbPutInt(out->_pad, static_cast<int64_t>(static_cast<uint64_t>(t) * m));
    } else if constexpr (K == kUInt) {
        end = _znqbPutUInt(out->_pad, t * m);
    } else {
        if (t.format > ZNQB_REAL_MAX_DIVISOR) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutReal(out->_pad, t.format,
                           static_cast<int64_t>(static_cast<uint64_t>(t.mantissa) * m));
    }
    return setInline(out, end);
}

// ---- SUBSTITUTE

// A time base converted to the current value's unit; false when the base's
// precision cannot be converted.
template <Kind K>
bool convertBase(const znqbTime& base, uint64_t* value) {
    double scale;
    if (K == kAsSeconds) {
        if (base.precision > 2) {
            return false;
        }
        scale = base.precision == 0 ? 1.0 : (base.precision == 1 ? 0.001 : 0.000001);
    } else {
        if (base.precision != 1 && base.precision != 2) {
            return false;
        }
        scale = base.precision == 1 ? 1.0 : 0.001;
    }
    *value =
        scale == 1.0 ? base.value : static_cast<uint64_t>(static_cast<double>(base.value) * scale);
    return true;
}

template <Kind K>
bool equalValues(const typename RecordOf<K>::type& c, const typename RecordOf<K>::type& b) {
    if constexpr (K == kInt || K == kUInt) {
        return c == b;
    } else if constexpr (K == kReal) {
        return c.format == b.format && c.mantissa == b.mantissa;
    } else if constexpr (K == kDate) {
        return c.day == b.day && c.month == b.month && c.year == b.year;
    } else if constexpr (K == kTime) {
        return c.precision == b.precision && c.value == b.value;
    } else if constexpr (K == kDateTime) {
        return c.time.precision == b.time.precision && c.time.value == b.time.value &&
               c.date.day == b.date.day && c.date.month == b.date.month &&
               c.date.year == b.date.year;
    } else if constexpr (K == kBuffer) {
        return c.length == b.length &&
               (c.length == 0 || std::memcmp(c.data, b.data, c.length) == 0);
    } else {
        uint64_t converted = 0;
        uint8_t unit = K == kAsSeconds ? 0 : 1;
        return c.precision == unit && convertBase<K>(b, &converted) && converted == c.value;
    }
}

template <Kind K, bool BaseEnc, bool CurEnc>
znqbRet substituteEncode(const void* base, const void* current, void*) {
    check(base != nullptr && current != nullptr,
          kSubstituteEncodeTexts[(BaseEnc ? 2 : 0) + (CurEnc ? 1 : 0)], kEncoders, __LINE__);
    typedef typename RecordOf<K>::type Record;
    Record c;
    Record b;
    znqbRet cur = read<K>(current, CurEnc, &c);
    if (cur < 0) {
        return cur;
    }
    znqbRet orig = read<K>(base, BaseEnc, &b);
    if (orig < 0) {
        return orig;
    }
    bool curCode = isCode(cur);
    bool origCode = isCode(orig);
    if (curCode && origCode) {
        return cur == orig ? ZNQB_RET_SUCCESS : ZNQB_RET_TRANSFORM_MISMATCH;
    }
    if (curCode || origCode) {
        if constexpr (K == kBuffer) {
            // Code 0 is the empty buffer.
            const Record& value = curCode ? b : c;
            znqbRet code = curCode ? cur : orig;
            if (code == 0 && value.length == 0) {
                return ZNQB_RET_SUCCESS;
            }
        }
        return ZNQB_RET_TRANSFORM_MISMATCH;
    }
    return equalValues<K>(c, b) ? ZNQB_RET_SUCCESS : ZNQB_RET_TRANSFORM_MISMATCH;
}

// Writes an unencoded base in its standard form.
template <Kind K>
znqbRet writeBase(const typename RecordOf<K>::type& b, znqbEncBuffer* out) {
    unsigned char* end = out->_pad;
    if constexpr (K == kInt) {
        end = _znqbPutInt(out->_pad, b);
    } else if constexpr (K == kUInt) {
        end = _znqbPutUInt(out->_pad, b);
    } else if constexpr (K == kReal) {
        if (b.format > ZNQB_REAL_MAX_DIVISOR) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutReal(out->_pad, b.format, b.mantissa);
    } else if constexpr (K == kDate) {
        if (!_znqbDateInRange(&b)) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutDate(out->_pad, &b);
    } else if constexpr (K == kTime) {
        if (b.precision > 2) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutTime(out->_pad, b.precision, b.value);
    } else if constexpr (K == kDateTime) {
        if (b.time.precision > 2 || !_znqbDateInRange(&b.date)) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutDateTime(out->_pad, &b.date, b.time.precision, b.time.value);
    } else if constexpr (K == kBuffer) {
        if (b.length > ZNQB_MAX_LENGTH || (b.data == nullptr && b.length != 0)) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        // The prefix inline, the bytes shared with the base.
        unsigned char* prefixEnd = _znqbPutLengthPrefix(out->_pad, b.length);
        out->_hint = static_cast<uint8_t>(prefixEnd - out->_pad);
        out->length = out->_hint + b.length;
        out->_data = b.length == 0 ? out->_pad : b.data;
        out->_lengthPrefixed = 0;
        return ZNQB_RET_SUCCESS;
    } else {
        uint64_t converted = 0;
        if (!convertBase<K>(b, &converted)) {
            return ZNQB_RET_TRANSFORM_MISMATCH;
        }
        end = _znqbPutTime(out->_pad, K == kAsSeconds ? 0 : 1, converted);
    }
    return setInline(out, end);
}

template <Kind K>
znqbRet substituteDecodeData(const void* base, const znqbEncBuffer*, znqbEncBuffer* out) {
    check(base != nullptr && out != nullptr, "subOrigData && subOutData", kDecoders, __LINE__);
    return writeBase<K>(*static_cast<const typename RecordOf<K>::type*>(base), out);
}

// Encoded bases of the fixed-size kinds: their bytes copied.
znqbRet substituteDecodeEncoded(const void* base, const znqbEncBuffer*, znqbEncBuffer* out) {
    check(base != nullptr && out != nullptr, "subOrigDataEncoded && subOutData", kDecoders,
          __LINE__);
    return copyEncoding(out, static_cast<const znqbEncBuffer*>(base));
}

// An encoded buffer base: its record copied, the bytes shared.
znqbRet substituteBufferDecodeEncoded(const void* base, const znqbEncBuffer*, znqbEncBuffer* out) {
    check(base != nullptr && out != nullptr, "subOrigDataEncoded && subOutData", kDecoders,
          __LINE__);
    const znqbEncBuffer* from = static_cast<const znqbEncBuffer*>(base);
    out->length = from->length;
    out->_hint = from->_hint;
    std::memcpy(out->_pad, from->_pad, from->_hint < sizeof(out->_pad) ? from->_hint : 16);
    out->_data = from->_hint >= from->length ? out->_pad : from->_data;
    out->_lengthPrefixed = from->_lengthPrefixed;
    return ZNQB_RET_SUCCESS;
}

// An encoded time base converted: read first, a code passed on.
template <Kind K>
znqbRet substituteTimeAsDecodeEncoded(const void* base, const znqbEncBuffer*, znqbEncBuffer* out) {
    check(base != nullptr && out != nullptr, "subOrigDataEncoded && subOutData", kDecoders,
          __LINE__);
    znqbTime b;
    znqbRet ret = read<K>(base, true, &b);
    if (isCode(ret)) {
        return setCode(out, ret);
    }
    if (ret < 0) {
        return ret;
    }
    return writeBase<K>(b, out);
}

// ---- unassigned ids and NONE

znqbRet refuseEncode(const void*, const void*, void*) {
    return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
}
znqbRet refuseDecode(const void*, const znqbEncBuffer*, znqbEncBuffer*) {
    return ZNQB_RET_UNSUPPORTED_DECODE_TYPE;
}
znqbRet noneEncode(const void*, const void*, void*) {
    return ZNQB_RET_SUCCESS;
}
znqbRet noneDecode(const void*, const znqbEncBuffer*, znqbEncBuffer*) {
    return ZNQB_RET_SUCCESS;
}

template <Kind K>
constexpr znqbSetTransformRow deltaRow(uint64_t id, const char* name) {
    return {id,
            deltaEncode<K, false, false>,
            deltaEncode<K, false, true>,
            deltaEncode<K, true, false>,
            deltaEncode<K, true, true>,
            deltaDecode<K, false>,
            deltaDecode<K, true>,
            name};
}

template <Kind K>
constexpr znqbSetTransformRow scaleRow(uint64_t id, const char* name) {
    // SCALE takes a format value in place of a base: the slots coincide.
    return {id,
            scaleEncode<K, false>,
            scaleEncode<K, true>,
            scaleEncode<K, false>,
            scaleEncode<K, true>,
            scaleDecode<K>,
            scaleDecode<K>,
            name};
}

template <Kind K>
constexpr znqbSetTransformRow substituteRow(uint64_t id, const char* name) {
    znqbTransformDecodeFunc encoded = substituteDecodeEncoded;
    if constexpr (K == kBuffer) {
        encoded = substituteBufferDecodeEncoded;
    } else if constexpr (K == kAsSeconds || K == kAsMilli) {
        encoded = substituteTimeAsDecodeEncoded<K>;
    }
    return {id,
            substituteEncode<K, false, false>,
            substituteEncode<K, false, true>,
            substituteEncode<K, true, false>,
            substituteEncode<K, true, true>,
            substituteDecodeData<K>,
            encoded,
            name};
}

constexpr znqbSetTransformRow makeRow(uint64_t id) {
    switch (id) {
        case 0:
            return {0,          noneEncode, noneEncode, noneEncode,
                    noneEncode, noneDecode, noneDecode, "ZNQB_SET_TRANSFORM_NONE"};
        case 1:
            return deltaRow<kInt>(id, "ZNQB_SET_TRANSFORM_DELTA_INT");
        case 2:
            return deltaRow<kUInt>(id, "ZNQB_SET_TRANSFORM_DELTA_UNSIGNED_INT");
        case 3:
            return deltaRow<kReal>(id, "ZNQB_SET_TRANSFORM_DELTA_REAL");
        case 5:
            return deltaRow<kTime>(id, "ZNQB_SET_TRANSFORM_DELTA_TIME");
        case 6:
            return deltaRow<kDateTime>(id, "ZNQB_SET_TRANSFORM_DELTA_DATETIME");
        case 7:
            return deltaRow<kOptTime>(id, "ZNQB_SET_TRANSFORM_DELTA_OPT_TIME");
        case 11:
            return scaleRow<kInt>(id, "ZNQB_SET_TRANSFORM_SCALE_INT");
        case 12:
            return scaleRow<kUInt>(id, "ZNQB_SET_TRANSFORM_SCALE_UNSIGNED_INT");
        case 13:
            return scaleRow<kReal>(id, "ZNQB_SET_TRANSFORM_SCALE_REAL");
        case 21:
            return substituteRow<kInt>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_INT");
        case 22:
            return substituteRow<kUInt>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_UNSIGNED_INT");
        case 23:
            return substituteRow<kReal>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_REAL");
        case 24:
            return substituteRow<kDate>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_DATE");
        case 25:
            return substituteRow<kTime>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_TIME");
        case 26:
            return substituteRow<kDateTime>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_DATETIME");
        case 27:
            return substituteRow<kBuffer>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_BUFFER");
        case 31:
            return substituteRow<kAsSeconds>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_TIME_AS_SECONDS");
        case 32:
            return substituteRow<kAsMilli>(id, "ZNQB_SET_TRANSFORM_SUBSTITUTE_TIME_AS_MILLI");
        case 41:
            return deltaRow<kInt>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_INT");
        case 42:
            return deltaRow<kUInt>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_UNSIGNED_INT");
        case 43:
            return deltaRow<kReal>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_REAL");
        case 45:
            return deltaRow<kTime>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_TIME");
        case 46:
            return deltaRow<kDateTime>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_DATETIME");
        case 47:
            return deltaRow<kOptTime>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_OPT_TIME");
        case 51:
            return substituteRow<kInt>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_INT");
        case 52:
            return substituteRow<kUInt>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_UNSIGNED_INT");
        case 53:
            return substituteRow<kReal>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_REAL");
        case 54:
            return substituteRow<kDate>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_DATE");
        case 55:
            return substituteRow<kTime>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_TIME");
        case 56:
            return substituteRow<kDateTime>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_DATETIME");
        case 57:
            return substituteRow<kBuffer>(id, "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_BUFFER");
        case 61:
            return substituteRow<kAsSeconds>(
                id, "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_TIME_AS_SECONDS");
        case 62:
            return substituteRow<kAsMilli>(id,
                                           "ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_TIME_AS_MILLI");
        default:
            return {id,           refuseEncode, refuseEncode, refuseEncode,
                    refuseEncode, refuseDecode, refuseDecode, nullptr};
    }
}

}  // namespace

#define ZNQB_ROWS_10(base)                                                                         \
    makeRow(base + 0), makeRow(base + 1), makeRow(base + 2), makeRow(base + 3), makeRow(base + 4), \
        makeRow(base + 5), makeRow(base + 6), makeRow(base + 7), makeRow(base + 8),                \
        makeRow(base + 9)

const znqbSetTransformRow znqbSetTransformTable[ZNQB_SET_TRANSFORM_COUNT] = {
    ZNQB_ROWS_10(0),  ZNQB_ROWS_10(10), ZNQB_ROWS_10(20), ZNQB_ROWS_10(30),
    ZNQB_ROWS_10(40), ZNQB_ROWS_10(50), ZNQB_ROWS_10(60), makeRow(70),
};

const znqbSetTransformRow* _znqbSetTransformRow(unsigned id) {
    // Ids beyond the table are unassigned ones (id 70 has no transform).
    return &znqbSetTransformTable[id < ZNQB_SET_TRANSFORM_COUNT ? id : 70];
}

znqbRet _znqbDecodeSignedTime(const znqbEncBuffer* pEncData, znqbTime* pTime) {
    check(pEncData != nullptr && pTime != nullptr, "pEncData && pTime", kDecoders, __LINE__);
    check(pEncData->_data != nullptr || pEncData->_hint != 0, "pEncData->_data || pEncData->_pad",
          kDecoders, __LINE__);
    _znqbCheckEncBuffer(pEncData);
    if (pEncData->length == 0 || pEncData->length > 8) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned char scratch[16];
    const unsigned char* b = _znqbLogicalBytes(pEncData, scratch);
    if (pEncData->length == 1) {
        return b[0] <= ZNQB_CODE_MAX_PRIMITIVE_CODE ? static_cast<znqbRet>(b[0])
                                                    : ZNQB_RET_INVALID_VALUE;
    }
    unsigned char t = b[0];
    if (t < 0x20) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned n = t >> 5;
    if (n + 1 != pEncData->length) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned bits = 3 + 8 * n;
    uint64_t value = (static_cast<uint64_t>(t & 7) << (8 * n)) | _znqbGetBE(b + 1, n);
    if ((t & 4) != 0) {
        value |= ~UINT64_C(0) << bits;  // negative: sign-extend
    }
    pTime->precision = (t >> 3) & 3;
    pTime->value = value;
    return ZNQB_RET_SUCCESS;
}
