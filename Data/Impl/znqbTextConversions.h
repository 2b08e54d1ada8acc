// Text conversions of ZNQB primitive values: encoded primitives, reals,
// dates and times to text, and text to reals, dates and times.
//
// Plain functions without state, allocation or locks. An output QelBuffer
// gives the room at `data` in `length` on entry and receives the number of
// characters written (without the terminating NUL) on return. Text that
// does not fit its room gives ZNQB_RET_BUFFER_TOO_SMALL; nothing is then
// written past the room and `length` keeps its entry value.

#ifndef DATA_IMPL_ZNQBTEXTCONVERSIONS_H
#define DATA_IMPL_ZNQBTEXTCONVERSIONS_H

#include <cstddef>

#include "Data/Impl/znqbTypes.h"

// Real format of the binary fraction with this denominator (1, 2, 4 .. 256
// give 22 .. 30); 0 for any other denominator.
uint8_t znqbFractionToHint(int32_t denominator);

// Gregorian leap year.
bool znqbIsLeapYear(uint16_t year);

// Only the day is tested against the month (February by the year's low 16
// bits); day 0 and month 0 are valid, a month above 12 is not.
bool znqbIsValidDate(const znqbDate* date);

// Writes a date ("YYYY-MM-DD", "0000-00-00" when not valid), a time
// ("hh:mm:ss" and its nonzero millisecond and microsecond counts, each as
// ".nnn") or a date-time ("YYYY-MM-DDThh:mm:ss.cc", hundredths always) for
// type ZNQB_DATA_DT_DATE, _TIME or _DATETIME. Each segment needs room for its
// text, a NUL and one spare byte. Another type gives ZNQB_RET_INVALID_VALUE.
znqbRet znqbDateTimeToString(QelBuffer* out, uint8_t type, const znqbDateTime* value);

// Writes a real as text (decimals for formats 0..13, an integer with
// trailing zeros for 14..21, "whole num/den" for 22..30) with its NUL.
// A format above 30 (possible in received data) gives ZNQB_RET_INVALID_VALUE.
znqbRet znqbRealToString(QelBuffer* out, const znqbReal* value);

// Builds a real's text backwards into buffer, NUL in its last byte, and
// returns its first character; null for a format above 30 or a buffer of
// fewer than ZNQB_REAL_TEXT_SIZE bytes.
constexpr size_t ZNQB_REAL_TEXT_SIZE = 32;
char* znqbRealToText(char* buffer, size_t size, const znqbReal* value);

// Writes "num/den" (den = 2^k, num the low k bits of magnitude) backwards
// ending before `end`, preceded by the whole number and a blank when that is
// nonzero; returns the number of characters. Needs 28 bytes before end.
int znqbWriteFraction(char* end, unsigned k, uint64_t magnitude);

// Decodes one encoded primitive of `type` and writes it as text: integers
// in decimal, floats with "%.*g" at precision length - 3, reals, dates,
// times and date-times as above. BUFFER points out->data into the encoding
// and sets out->length (no copy, no NUL; length 0 for the empty buffer,
// status 0). A primitive code or a decoder failure is returned unchanged
// with no text written; any other type returns ZNQB_RET_SUCCESS untouched.
znqbRet znqbPrimitiveToString(QelBuffer* out, uint8_t type, const znqbEncBuffer* enc);

// Reads a real from the text [begin, end); nothing at or after end is read.
// Accepts decimals ("12.345"), integers with trailing zeros beyond 64 bits
// (up to 7), mixed fractions ("-12 1/2") and fractions ("3/4"). Returns
// ZNQB_RET_SUCCESS, 0 for exactly "+0", or ZNQB_RET_INVALID_VALUE (format
// may then have been written).
znqbRet znqbStringToReal(znqbReal* out, const char* begin, const char* end);

// znqbStringToReal over in->data .. in->data + in->length.
znqbRet znqbBufferToReal(znqbReal* out, const QelBuffer* in);

// Read NUL-terminated text at in->data. Numbers outside the int range
// saturate. A year below 1900 gets 1900 added.
// "year-month-day"; refused text clears the record.
znqbRet znqbStringToDate(znqbDate* out, const QelBuffer* in);
// "h:m:s.ms.us" (at least "h:m"); refused text leaves the record alone.
znqbRet znqbStringToTime(znqbTime* out, const QelBuffer* in);
// "y-m-dTh:m:s.hundredths" (at least the date); refused text leaves the
// record alone.
znqbRet znqbStringToDateTime(znqbDateTime* out, const QelBuffer* in);
// "m/d/y h:m:s[:ms[:us]]".
znqbRet znqbStringToDateTimeMDY(znqbDateTime* out, const char* text);

void znqbClearDateTime(znqbDateTime* value);
void znqbClearRecord16(void* record);
znqbRet znqbResetRecord16(void* record, uint8_t ignored);

#endif  // DATA_IMPL_ZNQBTEXTCONVERSIONS_H
