/*
 * Appends digits and characters at a moving cursor, with no bounds check and no terminating NUL.
 */
#include "fieldtypes/PaddedWriter.h"

namespace QOR_NAMESPACE {

PaddedWriter& PaddedWriter::number(uint64_t value, int width) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // number(7, 3) writes "007"; number(1234, 2) writes "1234".
    for (int i = n; i < width; ++i) {
        *m_pos++ = '0';
    }
    while (n > 0) {
        *m_pos++ = digits[--n];
    }
    return *this;
}

PaddedWriter& PaddedWriter::put(char c) {
    *m_pos++ = c;
    return *this;
}

}  // namespace QOR_NAMESPACE
