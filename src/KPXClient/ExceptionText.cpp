/*
 * Builds the text of the warning and critical lines that exception handlers write. exception_type
 * turns an exception's runtime type into a readable name. exception_details reads the text an
 * exception carries. caught_text joins a place label with both.
 */
#include "src/KPXClient/ExceptionText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "framework/Exception.h"

namespace PLUV {

// Callers append this to their own prefix on the critical line, so it starts with ", ".
const char* const kUnexpectedException =
    ", unexpected exception, might need to restart the application to avoid unexpected "
    "behaviour!!!";

// Returns the demangled name when demangling succeeds (status 0). Otherwise it returns the raw
// typeid name unchanged.
std::string exception_type(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain != nullptr ? plain : mangled;
    // __cxa_demangle allocates its result with malloc, so it is freed here; free of a null pointer
    // does nothing.
    std::free(plain);
    return name;
}

std::string exception_details(const std::exception& e) {
    // ONX::Exception keeps its message in get_text/get_info and not in what(), so it is read
    // separately.
    if (const auto* onx = dynamic_cast<const ONX::Exception*>(&e)) {
        std::string text = onx->get_text();
        // An empty info string adds nothing, not even the " INFO: " label.
        if (onx->get_info()[0] != '\0') {
            text += " INFO: ";
            text += onx->get_info();
        }
        return text;
    }
    return e.what();
}

// For example, caught_text("reader", std::runtime_error("bad")) gives "reader, exception type :
// std::runtime_error, details: bad".
std::string caught_text(const char* place, const std::exception& e) {
    return std::string(place) + ", exception type : " + exception_type(e) +
           ", details: " + exception_details(e);
}

}  // namespace PLUV
