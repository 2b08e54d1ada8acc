/*
 * Encodes the text of every XML child as a buffer key of a ZNQB map with no entry data, and
 * decodes such a map back to one NAME element per key. The map lives in the QelBuffer stored at
 * m_address. Its length is the capacity going in, and it is replaced by the encoded length only
 * after the map completes. Each key is first encoded separately into a stack scratch area, because
 * a map entry takes an already encoded key.
 */
#include "fieldtypes/SymbolListFieldType.h"

#include <cstring>
#include <string>

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbMap.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/CodecIterators.h"
#include "fieldtypes/FieldValueException.h"
#include "fieldtypes/PugixmlHelper.h"

namespace QOR_NAMESPACE {

namespace {

constexpr uint32_t kNameScratch = 272;

}  // namespace

SymbolListFieldType::SymbolListFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

SymbolListFieldType::~SymbolListFieldType() = default;

bool SymbolListFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    QelBuffer value = CodecIterators::load(m_address);
    znqbEncodeIterator iter;
    CodecIterators::start_encode(&iter, value);
    znqbMap map{};
    map.flags = ZNQB_MAP_HAS_COUNT_HINT;
    map.keyPrimitiveType = ZNQB_DATA_DT_BUFFER;
    map.containerType = ZNQB_DATA_DT_NO_DATA;
    // The hint counts every child, blank ones included, to match the loop below, which takes every
    // child as a name.
    map.countHint = PugixmlHelper::get_child_node_count(node, nullptr, true);
    if (znqbEncodeMapInit(&iter, &map, 0) < 0) {
        return false;
    }
    std::string name;
    for (pugi::xml_node child = node->first_child(); child; child = child.next_sibling()) {
        name = child.child_value();
        remove_escape_chars(name);
        unsigned char scratch[kNameScratch];
        QelBuffer area{kNameScratch, scratch};
        znqbEncodeIterator key_iter;
        CodecIterators::start_encode(&key_iter, area);
        QelBuffer key{static_cast<uint32_t>(std::min<size_t>(name.size(), kNameScratch)),
                      reinterpret_cast<unsigned char*>(&name[0])};
        if (znqbEncodeBuffer(&key_iter, &key) < 0) {
            // The map is closed with false before giving up. The stored value is not rewritten, so
            // its length stays the capacity.
            znqbEncodeMapComplete(&iter, false);
            return false;
        }
        znqbMapEntry entry{};
        entry.action = 2;
        entry.encKey.length = znqbGetEncodedLength(&key_iter);
        entry.encKey._data = scratch;
        if (znqbEncodeMapEntry(&iter, &entry) < 0) {
            znqbEncodeMapComplete(&iter, false);
            return false;
        }
    }
    if (znqbEncodeMapComplete(&iter, true) < 0) {
        return false;
    }
    value.length = znqbGetEncodedLength(&iter);
    // Only here is the stored buffer's length replaced by the encoded size.
    std::memcpy(m_address, &value, sizeof value);
    return true;
}

uint32_t SymbolListFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    QelBuffer value = CodecIterators::load(m_address);
    // On decoding, the stored buffer's length is read as the encoded size.
    if (value.data == nullptr || out == nullptr) {
        return 0;
    }
    znqbDecodeIterator iter;
    CodecIterators::start_decode(&iter, value);
    znqbMap map{};
    znqbRet ret = znqbDecodeMap(&iter, &map);
    if (ret < 0 || map.keyPrimitiveType != ZNQB_DATA_DT_BUFFER) {
        return 0;
    }
    std::string text;
    for (;;) {
        znqbMapEntry entry{};
        ret = znqbDecodeMapEntry(&iter, &entry);
        if (ret == ZNQB_RET_END_OF_CONTAINER) {
            break;
        }
        if (ret < 0) {
            return 0;
        }
        QelBuffer name{0, nullptr};
        ret = znqbDecodeBuffer(&entry.encKey, &name);
        if (ret < 0) {
            return 0;
        }
        // A return at or below the largest primitive code means the key carried a code instead of
        // bytes. It is written as an empty NAME element.
        if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
            name.length = 0;  // the empty name travels as a code
        }
        text += "<NAME>";
        append_escaped(text,
                       std::string_view(reinterpret_cast<const char*>(name.data), name.length));
        text += "</NAME>\n";
    }
    // A map with no entries gives 0, just as a decoding failure does.
    if (text.empty()) {
        return 0;
    }
    // The text must be strictly shorter than size, so one byte of out stays free. Nothing is
    // written before the throw, and no NUL is added after the copy.
    if (text.size() >= size) {
        throw FieldValueException(
            "The symbol list decoded from znqbMap is too long to be hold in the xml field "
            "buffer. Decoded field length: " +
            std::to_string(text.size()) + ", KpxClient buffer length: " + std::to_string(size));
    }
    std::memcpy(out, text.data(), text.size());
    return static_cast<uint32_t>(text.size());
}

int SymbolListFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    return compare_buffer_value(other, other_type, E_HVN_TYPE_BUFFER_NAME_LIST);
}

}  // namespace QOR_NAMESPACE
