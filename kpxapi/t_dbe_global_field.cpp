/*
 * Holds, copies and exchanges record fields that keep their value in a fixed area, where buffer
 * types store a length and an owned heap pointer in a descriptor inside that area. A copy
 * duplicates the buffer; a move hands it over and zeroes the source. On the wire a field is its
 * number, size, type and value, then the buffer bytes for buffer types, a count and list of
 * unchanged subfield indexes, and from MSG_VER_0_1_0_8 a blank byte. pack_field_vector writes a
 * whole list into one reserved area and reads one through a WireReader, taking a fast in-register
 * path per record and falling back to read_from when a record runs short or is refused.
 */
#include "kpxapi/t_dbe_global_field.h"

#include <cstddef>
#include <cstring>
#include <ostream>
#include <sstream>

#include "Data/Impl/znqbTypes.h"
#include "kpxapi/MessageTexts.h"
#include "kpxapi/WireReader.h"

namespace KPXAPI {

namespace {

// Offsets within the value area of a buffer descriptor: the 32-bit length at 0 and the data
// pointer at 8, 16 bytes in all. The static_assert below ties these offsets to QelBuffer.
constexpr size_t kLengthAt = 0;
constexpr size_t kAddressAt = 8;
constexpr size_t kDescriptorSize = 16;

// The buffer field types read the descriptor as the codec's buffer record.
static_assert(offsetof(QelBuffer, length) == kLengthAt && offsetof(QelBuffer, data) == kAddressAt &&
                  sizeof(QelBuffer) == kDescriptorSize,
              "a buffer descriptor is laid out as QelBuffer");

// check_size and read_from both use this, so writing and reading refuse the same sizes with the
// same error.
[[noreturn]] void throw_size_error(uint32_t size) {
    throw std::length_error("field value size " + std::to_string(size) + " above its 24-byte area");
}

// Reads a T from any byte address through memcpy, so positions in the value area or the message
// need no alignment.
template <typename T>
T load(const void* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Joins the 32-bit number at offset 4, then byte 1, then byte 0, with dashes. For example, 7 at
// offset 4, 3 in byte 1 and 9 in byte 0 give "7-3-9".
std::string date_text(const unsigned char* at) {
    return std::to_string(load<uint32_t>(at + 4)) + "-" + std::to_string(at[1]) + "-" +
           std::to_string(at[0]);
}

// Byte 0 picks a divisor for the 64-bit count at offset 8, and the quotient t is shown as t/3600,
// t/60 mod 60 and t mod 60, with no wrap of the first part. Unit 1 with a count of 3723000 gives t
// = 3723 and "1:2:3". A unit above 2 gives an error text instead.
std::string time_text(const unsigned char* at) {
    const uint8_t unit = at[0];
    uint64_t divisor;
    switch (unit) {
        case 0:
            divisor = 1;
            break;
        case 1:
            divisor = 1000;
            break;
        case 2:
            divisor = 1000000;
            break;
        default:
            return "Invalid time format: " + std::to_string(unit);
    }
    const uint64_t t = load<uint64_t>(at + 8) / divisor;
    return std::to_string(t / 3600) + ":" + std::to_string(t / 60 % 60) + ":" +
           std::to_string(t % 60);
}

}  // namespace

// The copy goes into a fresh object, so there is nothing to release before copy_from.
t_dbe_global_field::t_dbe_global_field(const t_dbe_global_field& other) {
    copy_from(other);
}

t_dbe_global_field::t_dbe_global_field(t_dbe_global_field&& other) noexcept {
    *this = std::move(other);
}

// Releases this field's own buffer before copying the other's. Self-assignment is skipped so that
// release never runs on the source being copied.
t_dbe_global_field& t_dbe_global_field::operator=(const t_dbe_global_field& other) {
    if (this != &other) {
        release();
        copy_from(other);
    }
    return *this;
}

// A source whose type lies outside 1 to 30 leaves this field released and reset, and the source
// untouched. Otherwise the value area, descriptor pointer included, moves bytewise, so a buffer
// changes owner without a copy, and the source is zeroed so that it owns nothing.
t_dbe_global_field& t_dbe_global_field::operator=(t_dbe_global_field&& other) noexcept {
    if (other.hvn_type < 1 || other.hvn_type > 30) {
        release();
        reset();
        return *this;
    }
    // Reached only by a source of type 1 to 30; moving such a field onto itself changes nothing.
    if (this == &other) {
        return *this;
    }
    release();
    field_number = other.field_number;
    hvn_type = other.hvn_type;
    size = other.size;
    std::memcpy(value, other.value, kValueSize);
    std::memcpy(subfield_mod, other.subfield_mod, sizeof subfield_mod);
    editable = other.editable;
    blank = other.blank;
    // The source owns nothing afterwards.
    other.field_number = 0;
    other.hvn_type = 0;
    other.size = 0;
    std::memset(other.value, 0, kValueSize);
    std::memset(other.subfield_mod, 0, sizeof other.subfield_mod);
    other.editable = false;
    other.blank = false;
    return *this;
}

// Frees nothing, which is why the move assignment calls release before it. editable comes back
// true, whereas a moved-from source is left with false.
void t_dbe_global_field::reset() {
    field_number = 0;
    hvn_type = 0;
    size = 0;
    std::memset(value, 0, kValueSize);
    std::memset(subfield_mod, 0, sizeof subfield_mod);
    editable = true;
    blank = false;
}

// Takes every member of other. For buffer types, the pointer copied along with the value area is
// then replaced by a new array of this field's own. A null source buffer stays null and a
// non-empty one is duplicated. An empty one gets a one-byte array with length 0, so a copy of an
// empty but present buffer is still non-null. Nothing is released here; the caller does that
// first.
void t_dbe_global_field::copy_from(const t_dbe_global_field& other) {
    field_number = other.field_number;
    size = other.size;
    hvn_type = other.hvn_type;
    std::memcpy(value, other.value, kValueSize);
    std::memcpy(subfield_mod, other.subfield_mod, sizeof subfield_mod);
    if (hvn_type_is_buffer(hvn_type)) {
        const uint32_t length = other.buffer_length();
        const unsigned char* source = other.buffer();
        if (source == nullptr) {
            set_buffer(nullptr, 0);
        } else if (length != 0) {
            unsigned char* copy = new unsigned char[length];
            std::memcpy(copy, source, length);
            set_buffer(copy, length);
        } else {
            set_buffer(new unsigned char[1]{0}, 0);
        }
    }
    editable = other.editable;
    blank = other.blank;
}

// delete[] on null does nothing, so a field without a buffer can be freed. The descriptor is
// cleared so that a second call frees nothing.
void t_dbe_global_field::free_buffer() {
    delete[] buffer();
    set_buffer(nullptr, 0);
}

uint32_t t_dbe_global_field::buffer_length() const {
    return load<uint32_t>(value + kLengthAt);
}

// The pointer is kept as raw bytes at offset 8 of the value area and is read and written only
// through memcpy.
unsigned char* t_dbe_global_field::buffer() const {
    return load<unsigned char*>(value + kAddressAt);
}

void t_dbe_global_field::set_buffer(unsigned char* data, uint32_t length) {
    std::memcpy(value + kLengthAt, &length, sizeof length);
    std::memcpy(value + kAddressAt, &data, sizeof data);
}

// When reading, the Commit guard stores pos back even if read_from throws, so the caller sees how
// far reading got. The blank byte is read from MSG_VER_0_1_0_8.
void t_dbe_global_field::serialise(std::string& bytes, msgpos_t& pos, bool write,
                                   const MsgVer& version) {
    if (write) {
        write_to(bytes, pos, version);
        return;
    }
    WireReader in(bytes, pos);
    WireReader::Commit commit(in, pos);
    read_from(in, version >= MSG_VER_0_1_0_8);
}

// kValueSize bounds both the value bytes kept and those written. write_to and pack_field_vector
// call this before any sizing.
void t_dbe_global_field::check_size() const {
    if (size > kValueSize) {
        throw_size_error(size);
    }
}

// The buffer bytes written after the descriptor: the descriptor's length for a buffer type that
// has data, and 0 for a null buffer or any other type.
uint32_t t_dbe_global_field::wire_buffer_length() const {
    return hvn_type_is_buffer(hvn_type) && buffer() != nullptr ? buffer_length() : 0;
}

// Counts exactly the bytes that write_raw puts out, so write_area can reserve them ahead. That is
// the number (2), size (4), type (4), the value, the buffer bytes, a 4-byte index count, one byte
// per unchanged subfield, and the blank byte from MSG_VER_0_1_0_8. A 4-byte value with two
// unchanged subfields at that version takes 2+4+4+4+0+4+2+1 = 21 bytes.
size_t t_dbe_global_field::wire_size(const MsgVer& version) const {
    size_t flags = 0;
    for (t_hvn_subfield_mod mod : subfield_mod) {
        flags += mod == C_HVN_SUBFIELD_UNCHANGED ? 1 : 0;
    }
    return 2 + 4 + 4 + size + wire_buffer_length() + 4 + flags +
           (version >= MSG_VER_0_1_0_8 ? 1 : 0);
}

// Writes into space already reserved and returns the end. It checks no bounds, so out must have
// wire_size(version) bytes ahead and size must have passed check_size.
char* t_dbe_global_field::write_raw(char* out, const MsgVer& version) const {
    const auto put = [&out](const void* from, size_t n) {
        std::memcpy(out, from, n);
        out += n;
    };
    put(&field_number, 2);
    put(&size, 4);
    put(&hvn_type, 4);
    if (hvn_type_is_buffer(hvn_type)) {
        // Only the length leaves the process; the address stays here.
        const uint32_t length = wire_buffer_length();
        // The descriptor that goes out is zero apart from its length, and only its first size
        // bytes are written.
        unsigned char descriptor[kValueSize] = {};
        std::memcpy(descriptor + kLengthAt, &length, sizeof length);
        put(descriptor, size);
        if (length != 0) {
            put(buffer(), length);
        }
    } else {
        put(value, size);
    }
    // The index count is not known until the loop below has run, so its 4 bytes are left open and
    // filled in afterwards.
    char* count_at = out;
    out += 4;
    uint32_t count = 0;
    // Indexes go out as single bytes in ascending order, one for each subfield marked unchanged.
    for (uint8_t i = 0; i < 8; ++i) {
        if (subfield_mod[i] == C_HVN_SUBFIELD_UNCHANGED) {
            *out++ = static_cast<char>(i);
            ++count;
        }
    }
    std::memcpy(count_at, &count, 4);
    if (version >= MSG_VER_0_1_0_8) {
        *out++ = blank ? 1 : 0;
    }
    return out;
}

void t_dbe_global_field::write_to(std::string& bytes, msgpos_t& pos, const MsgVer& version) const {
    // check_size comes first so that wire_size and write_raw never handle a value larger than the
    // area.
    check_size();
    write_raw(write_area(bytes, pos, wire_size(version)), version);
}

// Kept out of pack_field_vector, whose error handling would crowd the loop's
// registers.
template <bool kWithBlank>
[[gnu::noinline]] void t_dbe_global_field::read_records(std::vector<t_dbe_global_field>& fields,
                                                        uint64_t count, WireReader& in) {
    // The cursor stays in registers: a record that lies whole in the data
    // takes the straight path, and only one that runs short (or is refused)
    // goes through the value-by-value reader. The records are made a batch
    // at a time, in one pass, before they are read: made one by one, each
    // would load and store the list's end again, a chain through memory from
    // one record to the next. Batches keep a list refused early from making
    // all the records its count announced.
    constexpr uint64_t kBatch = 256;
    // Local copies of the cursor. The WireReader is brought level with them only around a slow
    // read and at the end.
    const char* at = in.at();
    uint64_t left = in.left();
    const size_t first = fields.size();
    uint64_t i = 0;
    try {
        while (i < count) {
            // Batches hold up to 256 records: a count of 600 makes records up to 256, then 512,
            // then 600, with one resize each.
            const uint64_t end = count - i < kBatch ? count : i + kBatch;
            fields.resize(first + static_cast<size_t>(end));
            t_dbe_global_field* f = fields.data() + first + i;
            for (; i < end; ++i, ++f) {
                // read_whole returns the bytes the record took, or 0 when the record must be read
                // value by value.
                const size_t used = f->read_whole<kWithBlank>(at, left);
                if (used != 0) {
                    at += used;
                    left -= used;
                    continue;
                }
                // Moves the cursor to the record's start and lets read_from read it under the
                // reader's rules, which may throw. The locals are then taken back from the cursor.
                in.skip(static_cast<size_t>(at - in.at()));
                f->read_from(in, kWithBlank);
                at = in.at();
                left = in.left();
            }
        }
    } catch (...) {
        // The list ends with the record that was refused.
        fields.resize(first + static_cast<size_t>(i) + 1);
        // Rethrown to pack_field_vector, which commits the cursor's position.
        throw;
    }
    // Brings the cursor up to the end of the last record read on the fast path.
    in.skip(static_cast<size_t>(at - in.at()));
}

namespace {

// Where a record's value starts: after its number, size and type.
constexpr uint64_t kValueAt = 2 + 4 + 4;

}  // namespace

// An index of 8 or above is passed over and a repeated index is simply marked again, so neither
// makes the record fail.
void t_dbe_global_field::mark_unchanged(const char* indexes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const auto index = static_cast<unsigned char>(indexes[i]);
        if (index < 8) {
            subfield_mod[index] = C_HVN_SUBFIELD_UNCHANGED;
        }
    }
}

// A plain record (no buffer, no unchanged flags) of a value size known here:
// its length is a constant, so the next record's address does not wait for
// this record's size to be loaded.
template <bool kWithBlank, uint32_t kSize>
[[gnu::always_inline]] inline size_t t_dbe_global_field::read_sized(const char* at, uint64_t left) {
    // With kSize fixed, the offsets of the count and of the record's end are constants: a 4-byte
    // value ends at 10+4+4 = 18 bytes, or 19 with the blank byte.
    constexpr uint64_t kCountAt = kValueAt + kSize;
    constexpr uint64_t kEnd = kCountAt + 4 + (kWithBlank ? 1 : 0);
    const int32_t type = load<int32_t>(at + 6);
    // Buffer types, records that the remaining bytes do not cover, and records with unchanged
    // indexes go to the general reader. The count at kCountAt is loaded only after left has been
    // checked to cover kEnd.
    if (hvn_type_is_buffer(type) || left < kEnd || load<uint32_t>(at + kCountAt) != 0) {
        return read_whole_other<kWithBlank>(at, left);
    }
    // subfield_mod is not touched here, since the record's index count is 0.
    field_number = load<int16_t>(at);
    size = kSize;
    hvn_type = type;
    std::memcpy(value, at + kValueAt, kSize);
    if (kWithBlank) {
        blank = at[kEnd - 1] != 0;
    }
    return static_cast<size_t>(kEnd);
}

// Inlined into the list loop: the call would cost as much as the record.
// The usual value sizes take read_sized; any other record goes to
// read_whole_other.
template <bool kWithBlank>
[[gnu::always_inline]] inline size_t t_dbe_global_field::read_whole(const char* at, uint64_t left) {
    // With fewer bytes than the number, size and type, 0 sends the record to read_from, which
    // reads whatever is there under the reader's rules.
    if (left < kValueAt) {
        return 0;
    }
    // The size field picks a reader for a constant size; any other size goes to read_whole_other.
    switch (load<uint32_t>(at + 2)) {
        case 4:
            return read_sized<kWithBlank, 4>(at, left);
        case 8:
            return read_sized<kWithBlank, 8>(at, left);
        case 16:
            return read_sized<kWithBlank, 16>(at, left);
        case 1:
            return read_sized<kWithBlank, 1>(at, left);
        case 2:
            return read_sized<kWithBlank, 2>(at, left);
        case 24:
            return read_sized<kWithBlank, 24>(at, left);
        case 0:
            return read_sized<kWithBlank, 0>(at, left);
        default:
            return read_whole_other<kWithBlank>(at, left);
    }
}

// Handles buffers, unchanged indexes and unusual sizes, checking each length against left before
// reading past it. A result of 0 leaves the record to read_from, which throws for the oversized
// cases.
template <bool kWithBlank>
[[gnu::noinline]] size_t t_dbe_global_field::read_whole_other(const char* at, uint64_t left) {
    const uint32_t wire_size = load<uint32_t>(at + 2);
    const int32_t type = load<int32_t>(at + 6);
    // A size the value area cannot hold is refused by read_from, and a
    // descriptor too short for its length is read there too.
    const bool buffer = hvn_type_is_buffer(type);
    if (wire_size > kValueSize || (buffer && wire_size < 4) || left < kValueAt + wire_size) {
        return 0;
    }
    // The descriptor's length lies within the value, which is all there.
    const uint64_t length = buffer ? load<uint32_t>(at + kValueAt) : 0;
    // The lengths are 64-bit here, so count_at cannot wrap even when a 32-bit length is near its
    // maximum.
    const uint64_t count_at = kValueAt + wire_size + length;
    if (left < count_at + 4) {
        return 0;
    }
    const uint32_t count = load<uint32_t>(at + count_at);
    // Example: a buffer record of size 16 with length 5, one index and the blank byte ends at
    // 10+16+5+4+1+1 = 37 bytes.
    const uint64_t end = count_at + 4 + count + (kWithBlank ? 1 : 0);
    if (left < end) {
        return 0;
    }
    field_number = load<int16_t>(at);
    size = wire_size;
    hvn_type = type;
    std::memcpy(value, at + kValueAt, wire_size);
    if (buffer) {
        // Whatever the peer put where the address goes is never used.
        std::memset(value + 4, 0, kDescriptorSize - 4);
        // Each record gets a new array of length bytes. A length of 0 still allocates, so the
        // pointer is non-null.
        unsigned char* data = new unsigned char[length];
        std::memcpy(data, at + kValueAt + wire_size, length);
        set_buffer(data, static_cast<uint32_t>(length));
    }
    // The indexes lie within the bytes already checked against end.
    mark_unchanged(at + count_at + 4, count);
    if (kWithBlank) {
        blank = at[end - 1] != 0;
    }
    return static_cast<size_t>(end);
}

// The value-by-value reader. Each number keeps its earlier value when its bytes are missing. An
// oversized value, a buffer length beyond the data, or an index count beyond the data throws.
void t_dbe_global_field::read_from(WireReader& in, bool with_blank) {
    in.value(field_number);
    in.value(size);
    in.value(hvn_type);
    // This is checked before the value is taken, so no more than kValueSize bytes ever land in
    // value.
    if (size > kValueSize) {
        throw_size_error(size);
    }
    in.take(value, size);
    if (hvn_type_is_buffer(hvn_type)) {
        // Whatever the peer put where the address goes is never used.
        std::memset(value + 4, 0, kDescriptorSize - 4);
        const uint32_t length = buffer_length();
        // Length and pointer are zeroed before the throw, so the record that is kept describes no
        // buffer.
        if (length > in.left()) {
            set_buffer(nullptr, 0);
            throw std::length_error("field buffer length " + std::to_string(length) +
                                    " exceeds the bytes that remain");
        }
        unsigned char* data = new unsigned char[length];
        set_buffer(data, length);
        // The check above ensures that take copies all length bytes.
        in.take(data, length);
    }
    // Every index is there once the count has passed its check.
    const uint64_t count = in.list_count<uint32_t>(1);
    mark_unchanged(in.skip(count), static_cast<uint32_t>(count));
    if (with_blank) {
        in.flag(blank);
    }
}

// Gives the byte width of a type's value: 0 for code 0 and for negative codes, and 16 for every
// code above 16, which matches kDescriptorSize.
uint32_t t_dbe_global_field::hvn_type_size(int32_t code) {
    switch (code) {
        case 0:
            return 0;
        case 1:
        case 5:
        case 12:
            return 1;
        case 2:
        case 6:
            return 2;
        case 3:
        case 7:
        case 8:
        case 10:
            return 4;
        case 4:
        case 9:
        case 11:
        case 13:
            return 8;
        case 14:
        case 16:
            return 16;
        case 15:
            return 24;
        default:
            return code > 16 ? 16 : 0;
    }
}

// Names are looked up by index for codes from 0 to kTypeMax; any other code reads
// E_HVN_TYPE_NO_DATA.
std::string t_dbe_global_field::hvn_type_name(int32_t code) {
    static const char* const kNames[] = {"E_HVN_TYPE_NO_DATA",
                                         "E_HVN_TYPE_INT8",
                                         "E_HVN_TYPE_INT16",
                                         "E_HVN_TYPE_INT32",
                                         "E_HVN_TYPE_INT64",
                                         "E_HVN_TYPE_UINT8",
                                         "E_HVN_TYPE_UINT16",
                                         "E_HVN_TYPE_UINT32",
                                         "E_HVN_TYPE_UINT32_ENUM",
                                         "E_HVN_TYPE_UINT64",
                                         "E_HVN_TYPE_FLOAT32",
                                         "E_HVN_TYPE_FLOAT64",
                                         "E_HVN_TYPE_BOOL",
                                         "E_HVN_TYPE_DATE",
                                         "E_HVN_TYPE_TIME",
                                         "E_HVN_TYPE_DATETIME",
                                         "E_HVN_TYPE_HVN_REAL",
                                         "E_HVN_TYPE_BUFFER_ASCII_STRING",
                                         "E_HVN_TYPE_BUFFER_QAVIN_STRING",
                                         "E_HVN_TYPE_BUFFER_BINARY",
                                         "E_HVN_TYPE_BUFFER_NAME_LIST",
                                         "E_HVN_TYPE_BUFFER_TIME_LIST",
                                         "E_HVN_TYPE_BUFFER_DATE_TIME_LIST",
                                         "E_HVN_TYPE_BUFFER_REAL_LIST",
                                         "E_HVN_TYPE_BUFFER_DOUBLE_LIST",
                                         "E_HVN_TYPE_BUFFER_INTEGER_LIST",
                                         "E_HVN_TYPE_BUFFER_LONG_LIST",
                                         "E_HVN_TYPE_BUFFER_MAP",
                                         "E_HVN_TYPE_BUFFER_MAP_FIELDLIST",
                                         "E_HVN_TYPE_BUFFER_DATE_LIST",
                                         "E_HVN_TYPE_NO_DATA",
                                         "E_HVN_BASE_TYPE_HVN_TYPE_MAX"};
    if (code >= 0 && code <= kTypeMax) {
        return kNames[code];
    }
    return "E_HVN_TYPE_NO_DATA";
}

std::string t_dbe_global_field::type_name() const {
    return hvn_type_name(hvn_type);
}

// Reads the value area according to the type code. Codes with no case, buffer types other than 17
// and 18 among them, give an empty text.
std::string t_dbe_global_field::value_text() const {
    switch (hvn_type) {
        case 1:
            return std::to_string(load<int8_t>(value));
        case 2:
            return std::to_string(load<int16_t>(value));
        case 3:
            return std::to_string(load<int32_t>(value));
        case 4:
            return std::to_string(load<int64_t>(value));
        case 5:
            return std::to_string(load<uint8_t>(value));
        case 6:
            return std::to_string(load<uint16_t>(value));
        case 7:
        case 8:
            return std::to_string(load<uint32_t>(value));
        case 9:
            return std::to_string(load<uint64_t>(value));
        case 10: {
            std::ostringstream os;
            os << load<float>(value);
            return os.str();
        }
        case 11: {
            std::ostringstream os;
            os << load<double>(value);
            return os.str();
        }
        case 12:
            // Only a byte of exactly 1 reads true here, unlike WireReader::flag, which takes any
            // non-zero byte as true.
            return value[0] == 1 ? "true" : "false";
        case 13:
            return date_text(value);
        case 14:
            return time_text(value);
        case 15:
            // The time part starts at offset 8, so its unit byte is at 8 and its count at 16,
            // within the 24 bytes this type uses.
            return date_text(value) + "T" + time_text(value + 8);
        case 16:
            return "value: " + std::to_string(load<int64_t>(value)) +
                   ", format: " + std::to_string(value[8]) +
                   ", outputformat: " + std::to_string(load<uint32_t>(value + 12));
        case 17:
        case 18: {
            const unsigned char* data = buffer();
            // The text is the buffer's length bytes, embedded zeros included; a null buffer gives
            // an empty text.
            return data != nullptr
                       ? std::string(reinterpret_cast<const char*>(data), buffer_length())
                       : std::string();
        }
        default:
            return std::string();
    }
}

// When writing, every field's size is checked and the whole list sized before anything is written,
// so a failing field throws with the string unchanged.
void pack_field_vector(t_dbe_global_field_vector& fields, std::string& bytes, msgpos_t& pos,
                       bool write, const MsgVer& version) {
    if (write) {
        // The whole list is laid out in one area of the string.
        if (fields.size() > UINT32_MAX) {
            throw std::length_error("list too long for its count");
        }
        // The total starts at 4 for the list count.
        size_t total = 4;
        for (const t_dbe_global_field& f : fields) {
            f.check_size();
            total += f.wire_size(version);
        }
        char* out = write_area(bytes, pos, total);
        const uint32_t count = static_cast<uint32_t>(fields.size());
        std::memcpy(out, &count, 4);
        out += 4;
        for (const t_dbe_global_field& f : fields) {
            out = f.write_raw(out, version);
        }
        return;
    }
    // Read straight from the message into records made once for the count.
    WireReader in(bytes, pos);
    try {
        // The count is checked against the bytes left, at kMinWireSize per record, before any
        // record is made. A refused count throws before fields is cleared.
        const uint64_t count = in.list_count<uint32_t>(t_dbe_global_field::kMinWireSize);
        fields.clear();
        fields.reserve(static_cast<size_t>(count));
        // The version is checked once for the list, choosing the reader built with or without the
        // blank byte.
        if (version >= MSG_VER_0_1_0_8) {
            t_dbe_global_field::read_records<true>(fields, count, in);
        } else {
            t_dbe_global_field::read_records<false>(fields, count, in);
        }
    } catch (...) {
        // The position tells how far reading got.
        in.commit(pos);
        throw;
    }
    in.commit(pos);
}

// Prints each field's number, blank flag, type, size, value text and editable flag. Of the
// subfield marks, only those equal to C_HVN_SUBFIELD_APPLY are listed.
void dump_field_vector(std::ostream& os, const t_dbe_global_field_vector& fields) {
    os << "s_fields.s_field_array size: " << fields.size() << '\n';
    os << "s_fields.s_field_array start:" << '\n';
    for (size_t i = 0; i < fields.size(); ++i) {
        const t_dbe_global_field& f = fields[i];
        os << "\ts_fields.s_field_array[" << i << "]: " << '\n';
        os << "\t\tR_DB_FIELD_NUMBER: " << f.field_number << '\n';
        os << "\t\tR_DB_FIELD_IS_BLANK: " << (f.blank ? "true" : "false") << '\n';
        os << "\t\tR_DB_FIELD_TYPE: " << f.type_name() << '\n';
        os << "\t\tR_DB_FIELD_SIZE: " << f.size << '\n';
        os << "\t\tR_DB_FIELD_VALUE: " << f.value_text() << '\n';
        for (int j = 0; j < 8; ++j) {
            if (f.subfield_mod[j] == C_HVN_SUBFIELD_APPLY) {
                os << "\t\t\tR_DB_SUBFIELD_MOD[" << j
                   << "]:" << t_hvn_subfield_mod_to_string(f.subfield_mod[j]) << '\n';
            }
        }
        os << "\t\tR_DB_EDITABLE: " << (f.editable ? "true" : "false") << '\n';
    }
    os << "s_fields.s_field_array end" << '\n';
}

}  // namespace KPXAPI
