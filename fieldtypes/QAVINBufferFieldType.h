// Field type of the dictionary's QAVIN text, converted to UTF-8 before it is written (type 18): the
// text conversion of BufferFieldType.

#ifndef FIELDTYPES_QAVINBUFFERFIELDTYPE_H
#define FIELDTYPES_QAVINBUFFERFIELDTYPE_H

#include "fieldtypes/BufferFieldType.h"

namespace QOR_NAMESPACE {

class QAVINBufferFieldType final : public BufferFieldType {
public:
    explicit QAVINBufferFieldType(unsigned char* address = nullptr,
                                  HVNDataType type = E_HVN_TYPE_BUFFER_QAVIN_STRING)
        : BufferFieldType(address, type) {}
    QAVINBufferFieldType(const QAVINBufferFieldType& other) = default;
    QAVINBufferFieldType& operator=(const QAVINBufferFieldType& other) = default;
    ~QAVINBufferFieldType() override = default;

    // 0 for the same length and bytes, else -1; another type throws.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override {
        return compare_buffer_value(other, other_type, E_HVN_TYPE_BUFFER_QAVIN_STRING);
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_QAVINBUFFERFIELDTYPE_H
