#pragma once

#include <exception>
#include <string>

namespace PLUV {

// The readable type name of the exception (demangled).
std::string exception_type(const std::exception& e);

// The exception's own text: an ONX::Exception's text and info (its what() is
// the standard base's), anything else's what().
std::string exception_details(const std::exception& e);

// "<place>, exception type : <type>, details: <text>", the warning line of a
// handler that caught a standard exception.
std::string caught_text(const char* place, const std::exception& e);

// The tail of the critical line for an exception of unknown type.
extern const char* const kUnexpectedException;

}  // namespace PLUV
