// The shared working of the list field types: the value is a QelBuffer
// holding one ZNQB vector (no length prefix) of one primitive per entry; the
// XML form is one child element per entry.
//
// Traits give the entry: Holder (the decoded value), kEntryType (vector
// header), kOpen/kClose (the tags written), kSkipBlank (children whose text
// is empty or "#BLANK#" are skipped), read (child to holder, false to skip
// the child), kElementFailureFails (a refused child fails the whole list
// instead), encode/decode (the primitive) and append (holder to entry text;
// nothing appended writes no element).
//
// xml_to_znqb: `length` is the capacity on entry. Children are read twice:
// once to count the entries that will be encoded (the count hint written),
// once to encode them with indexes 0, 1, ... Any codec failure (no room, an
// entry that cannot be encoded) returns false with `length` unchanged.
// znqb_to_xml: every entry to the end of the vector is written (the count
// hint is only a hint); entries holding a primitive code write no element;
// an entry without data or any decoding failure writes nothing (0). Text
// longer than size is cut after the last whole element that fits.

#ifndef FIELDTYPES_VECTORLISTFIELDTYPE_H
#define FIELDTYPES_VECTORLISTFIELDTYPE_H

#include <cstring>
#include <string>

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbVector.h"
#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/CodecIterators.h"

namespace QOR_NAMESPACE {

// Scratch room for one encoded entry.
constexpr uint32_t kListEntryScratch = 272;

template <class Traits>
class VectorListFieldType : public BaseFieldType {
public:
    using Holder = typename Traits::Holder;

    explicit VectorListFieldType(unsigned char* address, HVNDataType type)
        : BaseFieldType(address, type) {}
    VectorListFieldType(const VectorListFieldType& other) = default;
    ~VectorListFieldType() override = default;

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t*) override {
        uint32_t count = 0;
        for (pugi::xml_node child = node->first_child(); child; child = child.next_sibling()) {
            Holder holder{};
            switch (take(child, holder)) {
                case Take::Skip:
                    break;
                case Take::Fail:
                    return false;
                case Take::Entry:
                    ++count;
                    break;
            }
        }
        QelBuffer value = get();
        znqbEncodeIterator iter;
        CodecIterators::start_encode(&iter, value);
        znqbVector vector{};
        vector.flags = ZNQB_VECTOR_HAS_COUNT_HINT;
        vector.containerType = Traits::kEntryType;
        vector.countHint = count;
        if (znqbEncodeVectorInit(&iter, &vector, 0) < 0) {
            return false;
        }
        uint32_t index = 0;
        for (pugi::xml_node child = node->first_child(); child; child = child.next_sibling()) {
            Holder holder{};
            if (take(child, holder) != Take::Entry) {
                continue;
            }
            unsigned char scratch[kListEntryScratch];
            QelBuffer area{kListEntryScratch, scratch};
            znqbEncodeIterator entry_iter;
            CodecIterators::start_encode(&entry_iter, area);
            if (Traits::encode(&entry_iter, holder) < 0) {
                znqbEncodeVectorComplete(&iter, false);
                return false;
            }
            znqbVectorEntry entry{};
            entry.action = 4;
            entry.index = index++;
            entry.encData = QelBuffer{znqbGetEncodedLength(&entry_iter), scratch};
            if (znqbEncodeVectorEntry(&iter, &entry) < 0) {
                znqbEncodeVectorComplete(&iter, false);
                return false;
            }
        }
        if (znqbEncodeVectorComplete(&iter, true) < 0) {
            return false;
        }
        value.length = znqbGetEncodedLength(&iter);
        std::memcpy(m_address, &value, sizeof value);
        return true;
    }

    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override {
        QelBuffer value = get();
        if (value.data == nullptr || out == nullptr) {
            return 0;
        }
        znqbDecodeIterator iter;
        CodecIterators::start_decode(&iter, value);
        znqbVector vector{};
        znqbRet ret = znqbDecodeVector(&iter, &vector);
        if (ret < 0 || ret == ZNQB_RET_NO_DATA) {
            return 0;
        }
        std::string text;
        for (;;) {
            znqbVectorEntry entry{};
            ret = znqbDecodeVectorEntry(&iter, &entry);
            if (ret == ZNQB_RET_END_OF_CONTAINER) {
                break;
            }
            if (ret < 0 || entry.encData.length == 0 || entry.encData.data == nullptr) {
                return 0;
            }
            znqbEncBuffer enc{};
            enc.length = entry.encData.length;
            enc._data = entry.encData.data;
            Holder holder{};
            ret = Traits::decode(&enc, holder);
            if (ret < 0) {
                return 0;
            }
            if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
                continue;  // a primitive code stands in place of a value
            }
            size_t start = text.size();
            text += Traits::kOpen;
            size_t inner = text.size();
            Traits::append(holder, text);
            if (text.size() == inner) {
                text.resize(start);
                continue;
            }
            text += Traits::kClose;
        }
        return copy_whole_elements(text, out, size);
    }

    // Copies text, or its longest run of whole elements (each ends in a line
    // feed) that fits in size; returns the bytes copied.
    static uint32_t copy_whole_elements(const std::string& text, unsigned char* out,
                                        uint32_t size) {
        size_t n = text.size();
        if (n > size) {
            size_t cut = text.rfind('\n', size == 0 ? std::string::npos : size - 1);
            n = (size == 0 || cut == std::string::npos) ? 0 : cut + 1;
        }
        std::memcpy(out, text.data(), n);
        return static_cast<uint32_t>(n);
    }

protected:
    VectorListFieldType& operator=(const VectorListFieldType&) { return *this; }

private:
    enum class Take { Skip, Entry, Fail };

    Take take(const pugi::xml_node& child, Holder& holder) const {
        if (Traits::kSkipBlank && isNullOrBlank(child.child_value())) {
            return Take::Skip;
        }
        if (Traits::read(child, holder)) {
            return Take::Entry;
        }
        return Traits::kElementFailureFails ? Take::Fail : Take::Skip;
    }

    QelBuffer get() const { return CodecIterators::load(m_address); }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_VECTORLISTFIELDTYPE_H
