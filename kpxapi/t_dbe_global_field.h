#pragma once

// One record field as the process holds it and as it travels in API messages:
// dictionary field number, HVN data type, value, eight subfield flags and the
// editable and blank flags.
//
// The value area holds the value itself, or for the buffer types (codes above
// 16) a buffer descriptor: the length (unsigned 32-bit) at byte 0 and the
// address of a byte array of that length, owned by the record, at byte 8.
// Field types bind to `value` directly, so the layout is fixed.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "kpxapi/MessageTypes.h"
#include "kpxapi/MsgVer.h"
#include "kpxapi/Packing.h"

namespace KPXAPI {

class WireReader;

struct t_dbe_global_field {
    static constexpr size_t kValueSize = 24;
    static constexpr int32_t kTypeMax = 31;  // E_HVN_BASE_TYPE_HVN_TYPE_MAX, not a field type
    // Wire form without value, buffer or flags: number, size, type, flag count.
    static constexpr size_t kMinWireSize = 2 + 4 + 4 + 4;

    int16_t field_number = 0;
    int32_t hvn_type = 0;
    uint32_t size = 0;
    unsigned char value[kValueSize] = {};
    t_hvn_subfield_mod subfield_mod[8] = {};
    bool editable = true;
    bool blank = false;

    t_dbe_global_field() = default;
    t_dbe_global_field(const t_dbe_global_field& other);
    t_dbe_global_field(t_dbe_global_field&& other) noexcept;
    t_dbe_global_field& operator=(const t_dbe_global_field& other);
    // A source whose type is outside 1 to 30 resets this record to the new
    // state and is left as it is; any other source is taken whole and zeroed.
    t_dbe_global_field& operator=(t_dbe_global_field&& other) noexcept;
    ~t_dbe_global_field() { release(); }

    // Frees the buffer of a buffer type and sets its length to 0.
    void release() {
        if (hvn_type_is_buffer(hvn_type)) {
            free_buffer();
        }
    }

    // Buffer descriptor of a buffer type.
    uint32_t buffer_length() const;
    unsigned char* buffer() const;
    // Takes ownership of `data` (allocated with new[]) without freeing the
    // previous buffer.
    void set_buffer(unsigned char* data, uint32_t length);

    // Wire form: number, size, type, the first `size` bytes of the value, for
    // a buffer type the buffer, the count and indexes of the UNCHANGED
    // subfield flags, and the blank flag when `version` is at least
    // MSG_VER_0_1_0_8. A buffer descriptor goes out with only its length; the
    // bytes that hold the address are sent as zeros.
    //
    // Reading expects a new record. A size above the 24-byte value area, or a
    // buffer or flag list longer than the bytes that remain, throws
    // std::length_error; a subfield index of 8 or more is ignored.
    void serialise(std::string& bytes, msgpos_t& pos, bool write, const MsgVer& version);

    std::string type_name() const;
    // The value as message dumps show it; empty for the list and map types.
    std::string value_text() const;

    static uint32_t hvn_type_size(int32_t code);
    static bool hvn_type_is_buffer(int32_t code) { return code > 16; }
    static std::string hvn_type_name(int32_t code);

    // Writing in place: the record's wire size, and its bytes at `out` (which
    // holds wire_size bytes); returns the end. check_size throws
    // std::length_error for a size above the value area.
    void check_size() const;
    size_t wire_size(const MsgVer& version) const;
    char* write_raw(char* out, const MsgVer& version) const;

private:
    friend void pack_field_vector(std::vector<t_dbe_global_field>& fields, std::string& bytes,
                                  msgpos_t& pos, bool write, const MsgVer& version);

    uint32_t wire_buffer_length() const;
    void write_to(std::string& bytes, msgpos_t& pos, const MsgVer& version) const;
    // Reads into a new record; the blank flag only when `with_blank`.
    void read_from(WireReader& in, bool with_blank);
    // The same for a record that lies whole in the `left` bytes at `at`:
    // returns the bytes it took. Returns 0, the record untouched, for a
    // record that runs short or has a size beyond the value area, which
    // read_from then reads (and refuses). read_whole itself takes the plain
    // record (no buffer, no unchanged flags) of a usual value size through
    // read_sized and passes any other on to read_whole_other.
    template <bool kWithBlank>
    size_t read_whole(const char* at, uint64_t left);
    // read_whole for a record whose value size is kSize.
    template <bool kWithBlank, uint32_t kSize>
    size_t read_sized(const char* at, uint64_t left);
    template <bool kWithBlank>
    size_t read_whole_other(const char* at, uint64_t left);
    // Sets the subfield flags whose `count` index bytes are at `indexes`
    // (indexes of 8 or more are ignored).
    void mark_unchanged(const char* indexes, uint32_t count);
    // Appends `count` records read from `in` (the list has room for them),
    // moving `in` past them.
    template <bool kWithBlank>
    static void read_records(std::vector<t_dbe_global_field>& fields, uint64_t count,
                             WireReader& in);
    void free_buffer();
    void copy_from(const t_dbe_global_field& other);
    void reset();
};

using t_dbe_global_field_vector = std::vector<t_dbe_global_field>;

// A list of records: unsigned 32-bit count, then each record with `version`.
void pack_field_vector(t_dbe_global_field_vector& fields, std::string& bytes, msgpos_t& pos,
                       bool write, const MsgVer& version);

// The dump block of a field list, as the messages that carry one write it.
void dump_field_vector(std::ostream& os, const t_dbe_global_field_vector& fields);

}  // namespace KPXAPI
