#pragma once

// The sample dictionary loaded for one test, and record fields made from
// their XML text through the field types, as a handler's reply holds them.

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "kpxapi/t_dbe_global_field.h"

namespace httptest {

inline void load_dictionary() {
    QOR_NAMESPACE::FieldTypePoolManager::init(std::string(KPX_ETC_DIR) + "/znqb_field_list",
                                              std::string(KPX_ETC_DIR) + "/private_field_list");
}

inline void unload_dictionary() {
    QOR_NAMESPACE::FieldTypePoolManager::clean_up();
}

inline std::int16_t fid_of(const std::string& acronym) {
    const auto* info =
        QOR_NAMESPACE::FieldTypePoolManager::instance()->get_fid_info_from_acronym(acronym);
    EXPECT_NE(info, nullptr) << acronym;
    return info != nullptr ? info->fid : 0;
}

// The field of the acronym holding the value that xml (the element's
// content) converts to; blank and editable as given.
inline KPXAPI::t_dbe_global_field make_field(const std::string& acronym, const std::string& xml,
                                             bool blank = false, bool editable = true) {
    using QOR_NAMESPACE::FieldTypePoolManager;
    KPXAPI::t_dbe_global_field field;
    const auto* info = FieldTypePoolManager::instance()->get_fid_info_from_acronym(acronym);
    EXPECT_NE(info, nullptr) << acronym;
    if (info == nullptr) {
        return field;
    }
    field.field_number = info->fid;
    field.hvn_type = info->type;
    field.size = KPXAPI::t_dbe_global_field::hvn_type_size(info->type);
    field.blank = blank;
    field.editable = editable;
    if (KPXAPI::t_dbe_global_field::hvn_type_is_buffer(info->type)) {
        const std::uint32_t room = static_cast<std::uint32_t>(xml.size()) + 5;
        field.set_buffer(new unsigned char[room](), room);
    }
    const std::string text = "<F>" + xml + "</F>";
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(text.data(), text.size())) << text;
    const pugi::xml_node node = doc.first_child();
    auto* pool = FieldTypePoolManager::instance()->get_pool(info->type);
    EXPECT_NE(pool, nullptr) << acronym;
    auto* item = pool->get_field(field.value);
    std::uint64_t parts = 0;
    item->field->m_blank = blank;
    EXPECT_TRUE(item->field->xml_to_znqb(&node, &parts)) << acronym << " " << xml;
    pool->return_field(item);
    for (int i = 0; i < 8; ++i) {
        field.subfield_mod[i] = (parts & (1ULL << i)) == 0 ? KPXAPI::C_HVN_SUBFIELD_UNCHANGED
                                                           : KPXAPI::C_HVN_SUBFIELD_APPLY;
    }
    return field;
}

// A field of the id and type with a zero value.
inline KPXAPI::t_dbe_global_field raw_field(std::int16_t fid, std::int32_t type) {
    KPXAPI::t_dbe_global_field field;
    field.field_number = fid;
    field.hvn_type = type;
    field.size = KPXAPI::t_dbe_global_field::hvn_type_size(type);
    return field;
}

}  // namespace httptest
