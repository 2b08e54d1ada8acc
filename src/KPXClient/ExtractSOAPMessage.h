#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kpxapi/t_dbe_global_field.h"
#include "src/KPXClient/GenericSOAPMessage.h"

namespace PLUV {

class ExtractComparator;

// Base of the requests that read records from a handler (record and snap
// requests): the reply options a request can carry (blank and empty fields
// written or not, an acronym list to select or exclude, the query tree) and
// the writer of a record's fields as the elements of a "RecordReply".
//
// Field values are converted by the field types, which escape their own
// text; element names are the dictionary's acronyms ("FID_<id>" for an id
// it lacks). Conversion output goes to per-thread scratch buffers (64 KB
// for types up to 18, 512 KB from 19 up), so replies allocate nothing per
// field. Client thread only.
class ExtractSOAPMessage : public GenericSOAPMessage {
public:
    ExtractSOAPMessage(std::string log_name, ClientCore& client, ServiceHandler* handler);
    ~ExtractSOAPMessage() override;

    bool validate(std::string& reason) override;

    // The whole reply document: envelope head, "<RecordReply attributes>",
    // "<AcronymList>", each selected field in vector order, the closing tags
    // and the envelope tail. A field that fails to convert ends the reply
    // with SOAPMessageParseFailed (field type could not write it),
    // std::logic_error (another std::exception) or the exception itself,
    // leaving what was written before it.
    void write_record_reply(const std::string& pux, const std::string& attributes,
                            const std::vector<KPXAPI::t_dbe_global_field>& fields);
    // write_record_reply; when it fails, the partial reply is cleared and
    // replaced by the fault "soap:Client.SOAPExtractFailed" (status 500).
    // True for a reply, false for a fault; an exception that is not a
    // std::exception is thrown on after its fault is written.
    bool write_record_reply_or_fault(const std::string& pux, const std::string& attributes,
                                     const std::vector<KPXAPI::t_dbe_global_field>& fields);

    // One field element (indented at level 4, no line feed), or nothing for
    // an empty field while nulls are not written. The PUX is only logged.
    void value_to_text(const std::string& pux, const KPXAPI::t_dbe_global_field* field);
    // The empty element of a field that has no value any more (nothing
    // while nulls are not written).
    void null_to_text(const std::string& pux, const KPXAPI::t_dbe_global_field* field);

    // The field's acronym, or "FID_" and the id as a signed decimal.
    static std::string make_field_name(const KPXAPI::t_dbe_global_field& field);
    // The same without a copy: the dictionary's name, or the "FID_" name
    // written into spare.
    static constexpr std::size_t kNameRoom = 16;
    static std::string_view field_name(const KPXAPI::t_dbe_global_field& field,
                                       char (&spare)[kNameRoom]);
    // Type 0; a buffer type of length 0; any other type whose value bytes
    // are all zero.
    static bool is_empty_value(const unsigned char* value, std::uint32_t size, std::int32_t type);
    // True when the acronym options select the field id.
    bool is_selected(std::int16_t fid) const;

    // Reply options, as the request parsers set them.
    void set_write_nulls(bool write_nulls) { m_write_nulls = write_nulls; }
    bool get_write_nulls() const { return m_write_nulls; }
    void set_exclude(bool exclude) { m_exclude = exclude; }
    // Marks the acronym list as given and adds the acronym's field id; an
    // acronym that the dictionary does not know adds nothing.
    void add_acronym(const std::string& acronym);
    void add_acronym_fid(std::int16_t fid);
    void set_acronym_list_given() { m_acronym_list_given = true; }
    // Takes over the root of the query tree.
    void set_query(ExtractComparator* query);
    const ExtractComparator* get_query() const { return m_query; }

protected:
    bool m_write_nulls = true;
    std::set<std::int16_t> m_acronym_fids;
    bool m_acronym_list_given = false;
    bool m_exclude = false;
    ExtractComparator* m_query = nullptr;
    ExtractComparator* m_current_query = nullptr;

private:
    // The field type objects one reply holds from the first field of a type
    // to its end, so that a reply takes each pool's lock once per type, not
    // once per field.
    struct LentTypes;

    void warn(const std::string& text);
    void write_field(const std::string& pux, const KPXAPI::t_dbe_global_field& field,
                     LentTypes* lent);
    void convert(const std::string& pux, const KPXAPI::t_dbe_global_field& field,
                 std::string_view name, std::string_view attributes, LentTypes* lent);
};

}  // namespace PLUV
