#pragma once

#include <cstdint>
#include <string>

#include "framework/LogHandle.h"
#include "src/KPXClient/ExtractComparator.h"

namespace PLUV {

// A query leaf: true when the record's first field of m_fid holds the value
// that m_value, read as the XML text of that field, converts to. Values are
// compared in their stored form, byte for byte; "#BLANK#" (for a real, a
// "<value>#BLANK#</value>" part) matches a blank field and nothing else.
//
// A leaf yields false when the record lacks the field, when the value text
// is not well-formed XML, when no field type can be had for the field (no
// dictionary loaded, an unknown id, an exhausted pool) and when the field
// type cannot convert the text (a std::exception is logged as warning
// 90215; anything else is logged as critical 90215 and thrown on). Each
// evaluation parses the text again and borrows a field type object for that
// one conversion.
class ExtractFieldComparator : public ExtractComparator {
public:
    ExtractFieldComparator(std::int16_t fid, std::string value);
    ~ExtractFieldComparator() override = default;

    bool compare(const std::vector<KPXAPI::t_dbe_global_field>& fields) const override;

    std::int16_t get_fid() const { return m_fid; }
    const std::string& get_value() const { return m_value; }

private:
    // " for acronym <name>" when the dictionary knows m_fid, else "".
    std::string acronym_text() const;

    std::int16_t m_fid;
    std::string m_value;
};

}  // namespace PLUV
