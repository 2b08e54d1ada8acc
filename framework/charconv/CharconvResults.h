#pragma once

// Negative results of the character-set converters. A converter that returns
// one of these has still left a zero-terminated prefix of its output in the
// caller's buffer, except where its header says otherwise.

constexpr int kCharconvInvalid = -1;          // the input is not valid text
constexpr int kCharconvNoRoom = -2;           // the output does not fit, or a bad buffer
constexpr int kCharconvInternalFailure = -3;  // an encoder met a coded character it cannot write
