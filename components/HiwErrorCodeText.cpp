/*
 * Builds, once per object, a map from error code to name. The constructor numbers the entries of
 * kNames from 0 in array order, and get_text looks a code up in that map, falling back to a fixed
 * text.
 */
#include "components/HiwErrorCodeText.h"

namespace PLUV {

namespace {

// Array position is the code. Inserting or reordering names shifts every later code, while
// appending a name gives it the next code, 31.
const char* const kNames[] = {"Success",
                              "UnclassifiedFailure",
                              "InvalidFieldName",
                              "UnknownFieldName",
                              "FieldNotModifiable",
                              "ArrayIndexOutOfBounds",
                              "TypeMismatch",
                              "StringTooLong",
                              "TransactionInProgress",
                              "TransactionAcrossPartitions",
                              "PathNameNotWellFormed",
                              "PathIteratorError",
                              "NullHandle",
                              "InvalidHandle",
                              "UnknownHandle",
                              "HandlesNotSupportedForThisPartition",
                              "CodingError",
                              "FieldValueTooBig",
                              "InvalidUpdate",
                              "MissedMessage",
                              "UnknownGroupName",
                              "ServerOverloaded",
                              "TransactionSeqNumMismatched",
                              "SizeMismatch",
                              "TransactionTimeout",
                              "TransactionSizeExceededMaxSize",
                              "UnsupportedMessageType",
                              "UnknownMessage",
                              "TotalMessageSizeTooBig",
                              "TransactionalReadFailure",
                              "ZeroLengthString"};

}  // namespace

HiwErrorCodeText::HiwErrorCodeText() {
    std::int32_t code = 0;
    for (const char* name : kNames) {
        // Example: the fourth entry, "UnknownFieldName", is stored under code 3.
        m_names[code++] = name;
    }
}

std::string HiwErrorCodeText::get_text(std::int32_t code) const {
    auto found = m_names.find(code);
    // Negative codes and codes past the table both miss the map and return the fallback text.
    return found != m_names.end() ? found->second : "Unknown error message";
}

}  // namespace PLUV
