#pragma once

// Every kind of document the system writes with outside text in it -- the
// replies and faults QDT gets, the notices and registrations posted to its
// web service, the pushes to snap hosts -- built from texts the caller
// gives, and the check that one came out well-formed with its elements and
// its texts where they belong. No test framework here: the fuzz target
// uses it as well as the table test.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/KPXClient/support/StubCore.h"

namespace everydoc {

// The outside texts of the documents.
struct Texts {
    std::string id;       // QDT's request id
    std::string handler;  // a handler's name, as QDT names it and as handlers send it
    std::string pux;      // a handler's record key
    std::string result;   // a handler's result string
    std::string details;  // a notice's details
    std::string filter;   // a registration's filters, services, schema and versions
    std::string value;    // a text field's value, and the names inside container fields
    // Encoded values of container field types (codes 20 to 30), as a
    // handler may send them.
    std::map<int, std::string> encoded;
};

// Where an outside text is read back: an element's text (CDATA joined) or
// one of its attributes, holding before + the text + after; cut: written
// only up to its first control byte.
struct Echo {
    std::string path;
    const char* attribute;
    const std::string* text;
    bool cut;
    std::string before = "";
    std::string after = "";
};

struct Document {
    std::string kind;
    std::string text;
    // Paths of elements from the root that must be there; "a|b": a or b.
    std::vector<std::string> elements;
    std::vector<Echo> echoes;
};

// The documents, each with the elements it must hold and where its texts
// are read back. Texts must outlive them. Needs the field dictionary loaded
// (the sample fields are found by acronym; those it lacks are left out);
// leaves the head-end table empty. The messages run against core.
std::vector<Document> every_document(const Texts& t, httptest::StubCore& core);

// Empty when the document is well-formed XML (a strict parser's verdict),
// pugixml reads it, its elements are there and each echo reads back as
// expect says (expect answers nothing for an echo it does not judge);
// otherwise what is wrong.
std::string check(const Document& d,
                  const std::function<std::optional<std::string>(const Echo&)>& expect);

}  // namespace everydoc
