// The one writer of outside text (from handlers, requests, web services and
// files) into the XML 1.0 documents the system writes, all of them UTF-8:
// element text, attribute values and CDATA sections. Whatever the text
// holds, the document stays well-formed:
// - & < > " and ' become "&amp;", "&lt;", "&gt;", "&quot;" and the form's
//   apostrophe entity ("&#39;" or "&apos;": peers compare replies byte for
//   byte, and both forms are in them);
// - every character XML 1.0 cannot hold becomes '?': a C0 control other
//   than TAB, LF and CR, U+FFFE, U+FFFF, and each maximal ill-formed UTF-8
//   subsequence (one '?' each, as U+FFFD replaces them in Unicode practice);
// - a form that cuts its text at the first control byte (below 0x20, TAB,
//   LF and CR included) cuts it before anything else.
// Everything else is copied as it is. Plain text is scanned and appended in
// runs, not byte by byte. Stateless; any thread.

#ifndef FIELDTYPES_XMLESCAPER_H
#define FIELDTYPES_XMLESCAPER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class XmlEscaper {
public:
    struct Form {
        const char* apostrophe;
        // The text ends before its first byte below 0x20.
        bool cut_at_control;
        // LF and CR become "&#10;" and "&#13;", so that an attribute value
        // keeps them through a parser's normalisation.
        bool line_breaks_as_references;
    };
    // The field types' text (BaseFieldType::add_escape_chars).
    static constexpr Form kFieldText{"&#39;", true, false};
    // The SOAP writers' texts that keep every byte XML allows.
    static constexpr Form kNumericApostrophe{"&#39;", false, false};
    static constexpr Form kNamedApostrophe{"&apos;", false, false};
    // A text echoed only up to its first control byte.
    static constexpr Form kNamedApostropheCut{"&apos;", true, false};
    // Attribute values of the files that keep line breaks in them.
    static constexpr Form kNamedApostropheAttribute{"&apos;", false, true};

    static void append(std::string& out, std::string_view text, const Form& form);
    static std::string escaped(std::string_view text, const Form& form);
    // Writes the escaped text into out (room for size bytes), cut where the
    // next entity or character does not fit whole; returns the bytes
    // written.
    static std::size_t write(unsigned char* out, std::size_t size, std::string_view text,
                             const Form& form);
    // Appends "<![CDATA[", the text and "]]>". Each "]]>" in the text is
    // split across two sections ("]]]]><![CDATA[>"), so no text ends the
    // section early; markup characters stay as they are, and characters XML
    // cannot hold become '?'.
    static void append_cdata(std::string& out, std::string_view text);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_XMLESCAPER_H
