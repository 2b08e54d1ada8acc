/*
 * Advances a cursor through text one number or separator at a time. A failed read leaves the
 * cursor where it was, so a caller can stop at the first mismatch.
 */
#include "fieldtypes/TextScanner.h"

#include "fieldtypes/DecimalText.h"

namespace QOR_NAMESPACE {

namespace {

bool is_space(char c) {
    // Accepts space and the control characters from tab through carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Moves p past [blanks][sign]digits, when there are digits.
bool skip_number(const char*& p) {
    const char* q = p;
    while (is_space(*q)) {
        ++q;
    }
    if (*q == '+' || *q == '-') {
        ++q;
    }
    if (!is_digit(*q)) {
        return false;
    }
    while (is_digit(*q)) {
        ++q;
    }
    p = q;
    return true;
}

}  // namespace

bool TextScanner::read_int(int32_t& value) {
    const char* start = m_pos;
    if (!skip_number(m_pos)) {
        return false;
    }
    return DecimalText::to_int32(start, value);
}

bool TextScanner::read_uint(uint32_t& value, uint32_t max) {
    const char* start = m_pos;
    if (!skip_number(m_pos)) {
        return false;
    }
    const char* p = start;
    while (is_space(*p)) {
        ++p;
    }
    bool negative = *p == '-';
    uint64_t magnitude = 0;
    // Digits are known to be present, so the result is not checked. With max 255, "-1" gives (0 -
    // 1) & 255 = 255, and "-300" saturates to 255 and stays 255.
    DecimalText::to_uint64(negative ? p + 1 : p, magnitude);
    uint32_t saturated = magnitude > max ? max : static_cast<uint32_t>(magnitude);
    value =
        negative && saturated != max ? static_cast<uint32_t>((0u - saturated) & max) : saturated;
    return true;
}

bool TextScanner::literal(char c) {
    if (*m_pos != c) {
        return false;
    }
    ++m_pos;
    return true;
}

}  // namespace QOR_NAMESPACE
