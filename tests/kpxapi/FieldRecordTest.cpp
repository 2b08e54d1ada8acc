/*
 * Tests t_dbe_global_field, a single field record, and pack_field_vector, which reads or writes a
 * u32 count followed by that many records. On the wire a record is a u16 number, a u32 size, an
 * i32 type and size value bytes, then a u32 count of UNCHANGED subfield indexes at one byte each,
 * and from MSG_VER_0_1_0_8 on a blank byte. A buffer type's value is a 16-byte descriptor, a u32
 * length and twelve zero bytes, with the buffer bytes after it. The helpers build records and wrap
 * serialise, and kReaders runs each read check both on a lone record and inside a one-item list.
 */
#include "kpxapi/t_dbe_global_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tests/kpxapi/WireBytes.h"

using namespace KPXAPI;
using kpxapi_test::hex;
using kpxapi_test::WireBytes;

namespace {

// A record of type 3 (E_HVN_TYPE_INT32, as the dump test shows), with the 4 value bytes copied to
// the front of the value area.
t_dbe_global_field int32_field(int16_t number, int32_t v) {
    t_dbe_global_field f;
    f.field_number = number;
    f.hvn_type = 3;
    f.size = 4;
    std::memcpy(f.value, &v, 4);
    return f;
}

// A buffer record: size 16 is the descriptor, and the text goes into a new array that is handed to
// set_buffer with its length and is not freed here.
t_dbe_global_field text_field(int32_t type, const std::string& text) {
    t_dbe_global_field f;
    f.field_number = 9;
    f.hvn_type = type;
    f.size = 16;
    unsigned char* data = new unsigned char[text.size()];
    std::memcpy(data, text.data(), text.size());
    f.set_buffer(data, static_cast<uint32_t>(text.size()));
    return f;
}

// serialise with true writes at pos and moves pos past the record.
std::string write(t_dbe_global_field& f, const MsgVer& v) {
    std::string bytes;
    msgpos_t pos = 0;
    f.serialise(bytes, pos, true, v);
    return bytes;
}

t_dbe_global_field read(const std::string& bytes, const MsgVer& v, msgpos_t* end = nullptr) {
    t_dbe_global_field f;
    msgpos_t pos = 0;
    // serialise takes a non-const string in both directions, so the const input is cast.
    f.serialise(const_cast<std::string&>(bytes), pos, false, v);
    // end gets the position after the record, so a check can see how many bytes were taken.
    if (end != nullptr) {
        *end = pos;
    }
    return f;
}

// The same record read as the only item of a field list, whose reader takes
// a record that lies whole in the data another way.
t_dbe_global_field read_in_list(const std::string& bytes, const MsgVer& v,
                                msgpos_t* end = nullptr) {
    // A u32 count of 1 goes in front, so the list reader takes exactly this record.
    std::string list = WireBytes().u32(1).raw(bytes);
    t_dbe_global_field_vector fields;
    msgpos_t pos = 0;
    pack_field_vector(fields, list, pos, false, v);
    if (end != nullptr) {
        *end = pos - 4;
    }
    return fields.at(0);
}

using Reader = t_dbe_global_field (*)(const std::string&, const MsgVer&, msgpos_t*);
const struct {
    const char* name;
    Reader read;
} kReaders[] = {{"record", read}, {"list", read_in_list}};

TEST(FieldRecord, WireFormsByTypeAndVersion) {
    t_dbe_global_field fresh;
    t_dbe_global_field seven = int32_field(5, 7);
    t_dbe_global_field abc = text_field(17, "abc");
    t_dbe_global_field flags;
    // Only UNCHANGED flags go on the wire, as a count and their indexes, so this record writes 2,
    // then 1, then 6.
    flags.subfield_mod[1] = C_HVN_SUBFIELD_UNCHANGED;
    flags.subfield_mod[6] = C_HVN_SUBFIELD_UNCHANGED;
    flags.blank = true;
    // The version decides the blank byte: MSG_VER_0_1_0_7 writes none, while 0_1_0_8 and
    // CURRENT_MSG_VER end with it. The ascii buffer case writes length 3, twelve zero bytes and
    // then abc.
    struct Case {
        const char* name;
        t_dbe_global_field* field;
        MsgVer version;
        std::string wire;
    } cases[] = {
        {"new record", &fresh, MSG_VER_0_1_0_8, WireBytes().u16(0).u32(0).i32(0).u32(0).u8(0)},
        {"int32 before blank", &seven, MSG_VER_0_1_0_7,
         WireBytes().u16(5).u32(4).i32(3).i32(7).u32(0)},
        {"ascii buffer", &abc, MSG_VER_0_1_0_7,
         WireBytes().u16(9).u32(16).i32(17).u32(3).u32(0).u64(0).raw("abc").u32(0)},
        {"unchanged flags and blank", &flags, CURRENT_MSG_VER,
         WireBytes().u16(0).u32(0).i32(0).u32(2).u8(1).u8(6).u8(1)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(write(*c.field, c.version)), hex(c.wire));
        for (const auto& reader : kReaders) {
            SCOPED_TRACE(reader.name);
            msgpos_t end = 0;
            t_dbe_global_field back = reader.read(c.wire, c.version, &end);
            // Each reader must stop exactly at the end of the record's bytes.
            EXPECT_EQ(end, static_cast<msgpos_t>(c.wire.size()));
            EXPECT_EQ(back.field_number, c.field->field_number);
            EXPECT_EQ(back.hvn_type, c.field->hvn_type);
            EXPECT_EQ(back.size, c.field->size);
            EXPECT_EQ(back.value_text(), c.field->value_text());
            EXPECT_EQ(0, std::memcmp(back.subfield_mod, c.field->subfield_mod, 8));
            EXPECT_EQ(back.blank, c.field->blank);
        }
    }
    // Fifteen bytes: 2 + 4 + 4 of header, no value bytes, a 4-byte zero flag count and the blank
    // byte.
    EXPECT_EQ(write(fresh, MSG_VER_0_1_0_8).size(), 15u);
}

// Compares two records field by field, the whole value area included.
void expect_same_record(const t_dbe_global_field& got, const t_dbe_global_field& want) {
    EXPECT_EQ(got.field_number, want.field_number);
    EXPECT_EQ(got.hvn_type, want.hvn_type);
    EXPECT_EQ(got.size, want.size);
    // For buffer types the first 16 value bytes hold each record's own descriptor, so they are
    // compared through length and text, and only the 8 bytes after them are compared raw. Other
    // types compare all 24 bytes.
    if (t_dbe_global_field::hvn_type_is_buffer(want.hvn_type)) {
        EXPECT_EQ(got.buffer_length(), want.buffer_length());
        EXPECT_EQ(got.value_text(), want.value_text());
        EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(got.value) + 16, 8)),
                  hex(std::string(reinterpret_cast<const char*>(want.value) + 16, 8)));
    } else {
        EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(got.value), 24)),
                  hex(std::string(reinterpret_cast<const char*>(want.value), 24)));
    }
    EXPECT_EQ(0, std::memcmp(got.subfield_mod, want.subfield_mod, 8));
    EXPECT_EQ(got.editable, want.editable);
    EXPECT_EQ(got.blank, want.blank);
}

TEST(FieldRecord, ListReaderAgreesWithTheRecordReader) {
    // Records of every value size, with and without a blank flag and
    // unchanged flags, records of zeros, and buffer and odd types, in one
    // list: the list reader's straight paths must give what reading the
    // records one by one gives, each record where it lies.
    std::string records;
    // n counts the records added so far; it varies the ids and the value bytes from one record to
    // the next.
    int n = 0;
    const auto add = [&](uint32_t size, int32_t type, uint32_t flags, uint8_t blank,
                         bool zeros = false) {
        WireBytes r;
        r.u16(static_cast<uint16_t>(zeros ? 0 : 100 + n)).u32(size).i32(type);
        std::string value;
        for (uint32_t i = 0; i < size; ++i) {
            value += static_cast<char>(zeros ? 0 : 0x11 * (i + 1) + n);
        }
        // A buffer value of at least 4 bytes gets length 3 in its first bytes, and three bytes
        // follow the value, so the reader has a buffer to take.
        if (t_dbe_global_field::hvn_type_is_buffer(type) && size >= 4) {
            std::memcpy(&value[0], "\x03\0\0\0", 4);
            value += "xyz";
        }
        // Flag indexes come out as 0 and 3. A blank byte ends every record, even for the version
        // that reads none, so under MSG_VER_0_1_0_7 the later records fall out of step and both
        // readers meet odd data.
        r.raw(value).u32(flags);
        for (uint32_t i = 0; i < flags; ++i) {
            r.u8(static_cast<uint8_t>(i * 3));
        }
        r.u8(blank);
        records += r.bytes();
        ++n;
    };
    // Every value size from 0 to 24 with types 3, 11 and 14. The blank byte is set for types 11
    // and 14, and type 14 also gets size % 3 flags.
    for (uint32_t size = 0; size <= 24; ++size) {
        add(size, 3, 0, 0);
        add(size, 11, 0, 1);
        add(size, 14, size % 3, 1);
    }
    // Records of zeros: a reader that took a record for longer than it is
    // would find zeros where it looks for the flag count, and go on.
    for (uint32_t size = 0; size <= 24; ++size) {
        add(size, 0, 0, 0, true);
        add(0, 0, 0, 0, true);
    }
    // Then types 17 and 18 with a 16-byte value, and type -1 with 4 bytes.
    add(16, 17, 0, 0);
    add(16, 18, 2, 1);
    add(4, -1, 0, 1);
    // The records once, cut after every byte, and three times over (past
    // the reader's batches of records), cut at a stride.
    const int once = n;
    const std::string thrice = records + records + records;
    const struct {
        int count;
        const std::string& records;
        size_t stride;
    } lists[] = {{once, records, 1}, {3 * once, thrice, 41}};
    for (const auto& l : lists) {
        for (const MsgVer& version : {MSG_VER_0_1_0_7, MSG_VER_0_1_0_8}) {
            SCOPED_TRACE(version >= MSG_VER_0_1_0_8 ? "with blank" : "without blank");
            const int n_list = l.count;
            const std::string list = WireBytes().u32(static_cast<uint32_t>(n_list)).raw(l.records);
            // Cuts of the list, the whole list included: records that run short
            // are read as far as the bytes go, as the record reader does.
            for (size_t cut = 4; cut <= list.size();
                 cut = cut == list.size() ? cut + 1 : std::min(cut + l.stride, list.size())) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                std::string bytes = list.substr(0, cut);
                t_dbe_global_field_vector want;
                msgpos_t want_pos = 4;
                // A count the bytes cannot hold is refused before any record.
                bool want_throw =
                    static_cast<size_t>(n_list) > (cut - 4) / t_dbe_global_field::kMinWireSize;
                // Made in place: a move resets a record of a type outside 1 to 30.
                want.reserve(static_cast<size_t>(n_list));
                try {
                    for (int i = 0; i < n_list && !want_throw; ++i) {
                        want.emplace_back();
                        // The reference reads the same bytes record by record, the way a lone
                        // record is read.
                        want.back().serialise(bytes, want_pos, false, version);
                    }
                } catch (const std::length_error&) {
                    // A length_error from the record reader, such as for a flag index past the
                    // data, must also be a length_error from the list reader.
                    want_throw = true;
                }
                t_dbe_global_field_vector got;
                msgpos_t pos = 0;
                bool got_throw = false;
                try {
                    pack_field_vector(got, bytes, pos, false, version);
                } catch (const std::length_error&) {
                    got_throw = true;
                }
                ASSERT_EQ(got_throw, want_throw);
                if (!want_throw) {
                    // Positions are compared only when both readers got through.
                    EXPECT_EQ(pos, want_pos);
                }
                // After a refusal the list ends with the refused record.
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < want.size(); ++i) {
                    SCOPED_TRACE("record " + std::to_string(i));
                    expect_same_record(got[i], want[i]);
                    // Ends the whole test at the first differing record instead of reporting every
                    // later one.
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(FieldRecord, BufferAddressNeverLeavesTheProcess) {
    t_dbe_global_field abc = text_field(18, "abc");
    ASSERT_NE(abc.buffer(), nullptr);
    const std::string bytes = write(abc, CURRENT_MSG_VER);
    // Descriptor bytes 4 to 15 follow the length at offset 10 + 4.
    EXPECT_EQ(bytes.substr(14, 12), std::string(12, '\0'));
}

TEST(FieldRecord, HostileRecordsAreRefusedOrContained) {
    struct Case {
        const char* name;
        std::string wire;
    } refused[] = {
        {"size above the value area", WireBytes().u16(1).u32(25).i32(3).raw(std::string(25, 'x'))},
        {"buffer longer than the data", WireBytes().u16(1).u32(16).i32(19).u32(1000).u32(0).u64(0)},
        {"flag count beyond the data", WireBytes().u16(1).u32(0).i32(0).u32(0xFFFFFFFFu).u8(1)},
    };
    for (const auto& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        // A peer's descriptor address is never taken as ours.
        t_dbe_global_field got = reader.read(WireBytes()
                                                 .u16(1)
                                                 .u32(16)
                                                 .i32(17)
                                                 .u32(2)
                                                 .u32(0xdeadbeef)
                                                 .u64(0x4141414141414141ull)
                                                 .raw("hi")
                                                 .u32(2)
                                                 .u8(3)
                                                 .u8(200),
                                             MSG_VER_0_1_0_7, nullptr);
        // Only the length 2 and the two bytes after the descriptor are taken; the other 12
        // descriptor bytes from the wire are dropped.
        EXPECT_EQ(got.value_text(), "hi");
        // Index 200 lies past the eight flags and has no effect, so only flag 3 is unchanged and
        // every other flag stays APPLY.
        EXPECT_EQ(got.subfield_mod[3], C_HVN_SUBFIELD_UNCHANGED);
        for (int i : {0, 1, 2, 4, 5, 6, 7}) {
            EXPECT_EQ(got.subfield_mod[i], C_HVN_SUBFIELD_APPLY) << i;
        }
        // Size 25 is past the 24-byte value area, length 1000 is past the bytes that follow, and a
        // flag count of 0xFFFFFFFF cannot fit in the one byte left.
        for (const Case& c : refused) {
            EXPECT_THROW(reader.read(c.wire, CURRENT_MSG_VER, nullptr), std::length_error)
                << c.name;
        }
    }
    // A record whose size was corrupted in memory is not written either.
    t_dbe_global_field big;
    big.size = 40;
    std::string out;
    msgpos_t pos = 0;
    EXPECT_THROW(big.serialise(out, pos, true, CURRENT_MSG_VER), std::length_error);
}

TEST(FieldRecord, CutRecordsReadWhatTheRemainingBytesHold) {
    // Number 5, size 4, type 3, value 0x01020304, flag 1 unchanged, blank.
    const std::string wire = WireBytes().u16(5).u32(4).i32(3).i32(0x01020304).u32(1).u8(1).u8(1);
    // 2 + 4 + 4 + 4 + 4 + 1 + 1 bytes: the header, the value, the flag count, one index and the
    // blank byte.
    ASSERT_EQ(wire.size(), 20u);
    // Each value is read only when all its bytes remain; a value that cannot
    // be read does not move the position, so a later, shorter one (the
    // blank byte) is read from there.
    struct Case {
        size_t cut;
        int16_t number;
        uint32_t size;
        int32_t type;
        const char* value;
        bool flag1;
        bool blank;
        msgpos_t end;
    } cases[] = {
        {0, 0, 0, 0, "", false, false, 0},           {1, 0, 0, 0, "", false, true, 1},
        {2, 5, 0, 0, "", false, false, 2},           {3, 5, 0, 0, "", false, true, 3},
        {6, 5, 4, 0, "", false, false, 6},           {9, 5, 4, 0, "", false, true, 7},
        {10, 5, 4, 3, "0", false, false, 10},        {13, 5, 4, 3, "0", false, true, 11},
        {14, 5, 4, 3, "16909060", false, false, 14}, {17, 5, 4, 3, "16909060", false, true, 15},
        {19, 5, 4, 3, "16909060", true, false, 19},  {20, 5, 4, 3, "16909060", true, true, 20},
    };
    // For example, at cut 9 the number and size are read up to offset 6. The type needs 4 bytes
    // but only 3 remain, and the value and flag count cannot be read either. The blank byte is
    // then read from offset 6, the low byte of type 3, which gives blank true and end 7.
    for (const Case& c : cases) {
        SCOPED_TRACE("cut at " + std::to_string(c.cut));
        msgpos_t end = -1;
        t_dbe_global_field f = read(wire.substr(0, c.cut), CURRENT_MSG_VER, &end);
        EXPECT_EQ(f.field_number, c.number);
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.hvn_type, c.type);
        // value_text gives 0 once the type is known but the value was not read.
        EXPECT_EQ(f.value_text(), c.value);
        EXPECT_EQ(f.subfield_mod[1] == C_HVN_SUBFIELD_UNCHANGED, c.flag1);
        EXPECT_EQ(f.blank, c.blank);
        EXPECT_EQ(end, c.end);
    }
    // The flag count is there but its index is not.
    EXPECT_THROW(read(wire.substr(0, 18), CURRENT_MSG_VER), std::length_error);
}

TEST(FieldRecord, CopiesDuplicateTheBuffer) {
    t_dbe_global_field a = text_field(17, "xyz");
    // Copy construction makes a separate buffer holding the same bytes.
    t_dbe_global_field b(a);
    EXPECT_NE(a.buffer(), b.buffer());
    EXPECT_EQ(b.value_text(), "xyz");
    t_dbe_global_field c;
    c = a;
    const t_dbe_global_field& same = c;
    // Self-assignment keeps the text.
    c = same;
    EXPECT_EQ(c.value_text(), "xyz");

    // Length 0 with a buffer gives a one-byte buffer holding 0.
    t_dbe_global_field empty;
    empty.hvn_type = 17;
    empty.set_buffer(new unsigned char[4], 0);
    t_dbe_global_field copy(empty);
    ASSERT_NE(copy.buffer(), nullptr);
    EXPECT_EQ(copy.buffer()[0], 0);
    EXPECT_EQ(copy.buffer_length(), 0u);
}

TEST(FieldRecord, MovesHandOverOrReset) {
    t_dbe_global_field source = int32_field(4, 5);
    source.hvn_type = 5;
    t_dbe_global_field target;
    target = std::move(source);
    EXPECT_EQ(target.field_number, 4);
    EXPECT_EQ(target.hvn_type, 5);
    // A moved-from record is reset: its type and number become 0 and it is not editable.
    EXPECT_EQ(source.hvn_type, 0);
    EXPECT_EQ(source.field_number, 0);
    EXPECT_FALSE(source.editable);

    t_dbe_global_field buf = text_field(17, "moved");
    unsigned char* data = buf.buffer();
    t_dbe_global_field taken(std::move(buf));
    // The buffer pointer moves over, and the source no longer holds it.
    EXPECT_EQ(taken.buffer(), data);
    EXPECT_EQ(buf.buffer(), nullptr);

    // Types 0 and 31 lie outside 1 to 30. Move assignment from such a record gives the target a
    // default, editable record and leaves the source as it was.
    for (int32_t type : {0, 31}) {
        t_dbe_global_field odd;
        odd.hvn_type = type;
        odd.field_number = 12;
        t_dbe_global_field dest = int32_field(3, 3);
        dest = std::move(odd);
        EXPECT_EQ(dest.hvn_type, 0) << type;
        EXPECT_EQ(dest.field_number, 0) << type;
        EXPECT_TRUE(dest.editable);
        EXPECT_EQ(odd.field_number, 12) << "source left as it was";
    }
}

TEST(FieldRecord, ValueTextsByType) {
    // Values are placed from offset 0. For bool, 1 is true and 2 false. DATE is day, month, a u16
    // gap and a u32 year. TIME is a format byte with a u64 at offset 8: format 0 reads 61 as
    // 0:1:1, and format 2 turns 90000000000 into 25:0:0, that is 90000 seconds at a million per
    // second. DATETIME is a DATE followed by a TIME. HVN_REAL is an i64, a format byte at offset 8
    // and a u32 output format at offset 12.
    struct Case {
        int32_t type;
        WireBytes value;
        std::string text;
    } cases[] = {
        {1, WireBytes().u8(0xFF), "-1"},
        {2, WireBytes().u16(0xFFFE), "-2"},
        {4, WireBytes().i64(-5), "-5"},
        {5, WireBytes().u8(200), "200"},
        {7, WireBytes().u32(4000000000u), "4000000000"},
        {9, WireBytes().u64(18446744073709551615ull), "18446744073709551615"},
        {10, WireBytes().num(1.5f), "1.5"},
        {11, WireBytes().num(3.14159265), "3.14159"},
        {12, WireBytes().u8(1), "true"},
        {12, WireBytes().u8(2), "false"},
        {13, WireBytes().u8(5).u8(3).u16(0).u32(2014), "2014-3-5"},
        {14, WireBytes().u8(0).raw(std::string(7, '\0')).u64(61), "0:1:1"},
        {14, WireBytes().u8(1).raw(std::string(7, '\0')).u64(999), "0:0:0"},
        {14, WireBytes().u8(2).raw(std::string(7, '\0')).u64(90000000000ull), "25:0:0"},
        {14, WireBytes().u8(3), "Invalid time format: 3"},
        {15, WireBytes().u8(1).u8(2).u16(0).u32(2020).u8(0).raw(std::string(7, '\0')).u64(3600),
         "2020-2-1T1:0:0"},
        {16, WireBytes().i64(-12345).u8(12).raw(std::string(3, '\0')).u32(3),
         "value: -12345, format: 12, outputformat: 3"},
        {0, WireBytes(), ""},
    };
    for (Case& c : cases) {
        t_dbe_global_field f;
        f.hvn_type = c.type;
        const std::string& v = c.value;
        std::memcpy(f.value, v.data(), v.size());
        EXPECT_EQ(f.value_text(), c.text) << "type " << c.type;
    }
    // A buffer record of type 25 gives an empty value text even though it holds text.
    EXPECT_EQ(text_field(25, "abc").value_text(), "");
}

TEST(FieldRecord, TypeNamesAndSizes) {
    struct Case {
        int32_t code;
        const char* name;
        uint32_t size;
    } cases[] = {
        {0, "E_HVN_TYPE_NO_DATA", 0},
        {1, "E_HVN_TYPE_INT8", 1},
        {8, "E_HVN_TYPE_UINT32_ENUM", 4},
        {13, "E_HVN_TYPE_DATE", 8},
        {14, "E_HVN_TYPE_TIME", 16},
        {15, "E_HVN_TYPE_DATETIME", 24},
        {16, "E_HVN_TYPE_HVN_REAL", 16},
        {18, "E_HVN_TYPE_BUFFER_QAVIN_STRING", 16},
        {29, "E_HVN_TYPE_BUFFER_DATE_LIST", 16},
        {30, "E_HVN_TYPE_NO_DATA", 16},
        {31, "E_HVN_BASE_TYPE_HVN_TYPE_MAX", 16},
        {99, "E_HVN_TYPE_NO_DATA", 16},
        {-4, "E_HVN_TYPE_NO_DATA", 0},
    };
    // Names stop at code 31, the MAX enumerator; codes 30, 99 and -4 give E_HVN_TYPE_NO_DATA.
    // Codes 16, 18, 29, 30, 31 and 99 all give size 16, and negative codes give 0.
    for (const Case& c : cases) {
        EXPECT_EQ(t_dbe_global_field::hvn_type_name(c.code), c.name) << c.code;
        EXPECT_EQ(t_dbe_global_field::hvn_type_size(c.code), c.size) << c.code;
    }
    // Code 16, HVN_REAL, has a 16-byte value but is not a buffer; 17 is a buffer.
    EXPECT_FALSE(t_dbe_global_field::hvn_type_is_buffer(16));
    EXPECT_TRUE(t_dbe_global_field::hvn_type_is_buffer(17));
    EXPECT_FALSE(t_dbe_global_field::hvn_type_is_buffer(-20));
}

TEST(FieldRecord, ListDumpShowsAppliedFlagsAndEditable) {
    t_dbe_global_field_vector fields;
    fields.push_back(int32_field(-3, 42));
    for (int i = 0; i < 8; ++i) {
        // Only the APPLY flag is printed, with its index; the seven UNCHANGED flags are not.
        fields[0].subfield_mod[i] = i == 2 ? C_HVN_SUBFIELD_APPLY : C_HVN_SUBFIELD_UNCHANGED;
    }
    fields[0].editable = false;
    std::ostringstream os;
    dump_field_vector(os, fields);
    EXPECT_EQ(os.str(),
              "s_fields.s_field_array size: 1\n"
              "s_fields.s_field_array start:\n"
              "\ts_fields.s_field_array[0]: \n"
              "\t\tR_DB_FIELD_NUMBER: -3\n"
              "\t\tR_DB_FIELD_IS_BLANK: false\n"
              "\t\tR_DB_FIELD_TYPE: E_HVN_TYPE_INT32\n"
              "\t\tR_DB_FIELD_SIZE: 4\n"
              "\t\tR_DB_FIELD_VALUE: 42\n"
              "\t\t\tR_DB_SUBFIELD_MOD[2]:C_HVN_SUBFIELD_APPLY\n"
              "\t\tR_DB_EDITABLE: false\n"
              "s_fields.s_field_array end\n");
}

TEST(FieldRecord, FieldListsRoundTripWithTheGateVersion) {
    t_dbe_global_field_vector fields;
    fields.push_back(int32_field(1, 10));
    fields.push_back(text_field(17, "hello"));
    fields.back().blank = true;
    std::string bytes;
    msgpos_t pos = 0;
    // Writes a count and the two records; reading them back must end where the writing did.
    pack_field_vector(fields, bytes, pos, true, CURRENT_MSG_VER);
    t_dbe_global_field_vector back;
    msgpos_t rpos = 0;
    pack_field_vector(back, bytes, rpos, false, CURRENT_MSG_VER);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].value_text(), "10");
    EXPECT_EQ(back[1].value_text(), "hello");
    EXPECT_TRUE(back[1].blank);
    EXPECT_EQ(rpos, pos);

    // A record that runs short keeps what it could not read; the list
    // still has the count's records, and reading stops where the data did.
    std::string cut =
        WireBytes().u32(2).u16(1).u32(4).i32(3).i32(10).u32(0).u8(0).u16(7).u32(0).raw(
            std::string("\x01\x00\x00", 3));
    msgpos_t cpos = 0;
    // The cut list is 4 bytes of count and a 19-byte first record, then number 7 and size 0 at
    // offsets 23 to 29, then 3 bytes where the type needs 4. The type, value and flag count are
    // skipped and the blank byte is read at offset 29, so cpos is 30 of 32.
    pack_field_vector(back, cut, cpos, false, CURRENT_MSG_VER);
    // back is reused, and the read leaves it with the count's 2 records.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].value_text(), "10");
    EXPECT_FALSE(back[0].blank);
    EXPECT_EQ(back[1].field_number, 7);
    EXPECT_EQ(back[1].hvn_type, 0);
    EXPECT_TRUE(back[1].blank) << "read from the byte where the type would start";
    EXPECT_EQ(cpos, static_cast<msgpos_t>(cut.size()) - 2);

    // A buffer record whose data ends inside its descriptor: nothing is read
    // from beyond the data (the descriptor's length included).
    std::string cut_buffer =
        WireBytes().u32(2).u16(1).u32(4).i32(3).i32(10).u32(0).u8(0).u16(8).u32(16).i32(17).raw(
            std::string("\x05\x00", 2));
    msgpos_t bpos = 0;
    // 35 bytes: after number 8, size 16 and type 17, only 2 of the 16 descriptor bytes remain. No
    // length is read, and the blank byte comes from offset 33, which leaves bpos at 34.
    pack_field_vector(back, cut_buffer, bpos, false, CURRENT_MSG_VER);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].field_number, 8);
    EXPECT_EQ(back[1].hvn_type, 17);
    EXPECT_EQ(back[1].buffer_length(), 0u);
    EXPECT_EQ(back[1].value_text(), "");
    EXPECT_TRUE(back[1].blank) << "read from the first byte of the descriptor";
    EXPECT_EQ(bpos, static_cast<msgpos_t>(cut_buffer.size()) - 1);

    std::string hostile = WireBytes().u32(0x10000000u).raw(std::string(20, '\0'));
    msgpos_t hpos = 0;
    // A count of 0x10000000 records cannot fit in 20 bytes, so the list is refused before any
    // record is read.
    EXPECT_THROW(pack_field_vector(back, hostile, hpos, false, CURRENT_MSG_VER), std::length_error);
}

}  // namespace
