/*
 * Implements the defaults shared by all field types and the text helpers they use. The accessors
 * and comparison throw plain string literals unless a subclass overrides them; buffer comparison
 * reads both values through CodecIterators, and print goes through the virtual znqb_to_xml. The
 * other helpers undo XML entities and find <tag>content</tag> pieces in element text without
 * regard to case.
 */
#include "fieldtypes/BaseFieldType.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "fieldtypes/CodecIterators.h"
#include "fieldtypes/XmlEscaper.h"

namespace QOR_NAMESPACE {

namespace {

// print() shows what znqb_to_xml gives at this capacity.
constexpr uint32_t kPrintCapacity = 272;

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

BaseFieldType::BaseFieldType(HVNDataType type) : m_blank(false), m_address(nullptr), m_type(type) {}

BaseFieldType::BaseFieldType(unsigned char* address, HVNDataType type)
    : m_blank(false), m_address(address), m_type(type) {}

BaseFieldType::~BaseFieldType() = default;

int BaseFieldType::compare_field(BaseFieldType*, uint16_t, uint16_t) const {
    throw "incompatible type comparision";
}

uint32_t BaseFieldType::get_enum_val() const {
    throw "incorrect type";
}

bool BaseFieldType::get_as_bool() const {
    throw "incorrect type";
}

uint64_t BaseFieldType::get_as_uint64() const {
    throw "incorrect type";
}

int64_t BaseFieldType::get_as_int64() const {
    throw "incorrect type";
}

float BaseFieldType::get_as_float() const {
    throw "incorrect type";
}

double BaseFieldType::get_as_double() const {
    throw "incorrect type";
}

int BaseFieldType::compare_buffer_value(BaseFieldType* other, uint16_t other_type,
                                        HVNDataType own) const {
    if (other_type != own) {
        throw "incompatible type comparision";
    }
    // Both addresses are read as QelBuffer headers; any difference gives -1, never 1, so the
    // result tells equality only, not order.
    return CodecIterators::same_bytes(CodecIterators::load(m_address),
                                      CodecIterators::load(other->get_address()))
               ? 0
               : -1;
}

void BaseFieldType::set_address(unsigned char* address) {
    m_address = address;
}

void BaseFieldType::print(std::ostream& os) const {
    unsigned char scratch[kPrintCapacity];
    // The count is clamped to the scratch size before writing, so a larger return cannot read past
    // scratch; no NUL is needed.
    uint32_t n = znqb_to_xml(scratch, kPrintCapacity);
    os.write(reinterpret_cast<const char*>(scratch), std::min(n, kPrintCapacity));
}

uint32_t BaseFieldType::put_text(unsigned char* out, uint32_t size, const char* text,
                                 size_t length) {
    // length equal to size is refused too, since the NUL needs one more byte: size 5 holds at most
    // 4 characters.
    if (out == nullptr || length >= size) {
        return 0;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
    return static_cast<uint32_t>(length);
}

void BaseFieldType::append_escaped(std::string& out, std::string_view text) {
    XmlEscaper::append(out, text, XmlEscaper::kFieldText);
}

std::string BaseFieldType::add_escape_chars(std::string text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

void BaseFieldType::remove_escape_chars(std::string& text) {
    static const struct {
        const char* entity;
        size_t length;
        char c;
    } kEntities[] = {{"&lt;", 4, '<'},
                     {"&gt;", 4, '>'},
                     {"&#39;", 5, '\''},
                     {"&quot;", 6, '"'},
                     {"&amp;", 5, '&'}};
    // One left-to-right pass gives what the five passes of the stored format
    // give: a replacement character never forms part of another entity.
    size_t out = 0;
    // out trails i because every entity shrinks to one character, so writing in place never
    // overwrites bytes not yet read.
    size_t i = 0;
    // Example: "&amp;lt;" gives "&lt;", not "<", because the '&' written for "&amp;" is not read
    // again.
    while (i < text.size()) {
        if (text[i] == '&') {
            bool replaced = false;
            for (const auto& e : kEntities) {
                // A count past the end compares only what is left, so a cut "&am" at the end
                // matches nothing and is copied as is.
                if (text.compare(i, e.length, e.entity) == 0) {
                    text[out++] = e.c;
                    i += e.length;
                    replaced = true;
                    break;
                }
            }
            if (replaced) {
                continue;
            }
        }
        text[out++] = text[i++];
    }
    text.resize(out);
}

bool BaseFieldType::isNullOrBlank(const char* text) {
    return text[0] == '\0' || strcasecmp(text, "#BLANK#") == 0;
}

int BaseFieldType::extract_content(const std::string& text, const char* tag,
                                   std::string& content) const {
    // Text and tags are upper-cased copies of the same length, so positions found there index the
    // original text, whose case the content keeps.
    std::string open = upper(std::string("<") + tag + ">");
    std::string close = upper(std::string("</") + tag + ">");
    std::string search = upper(text);
    size_t start = search.find(open);
    if (start == std::string::npos) {
        return -1;
    }
    start += open.size();
    // The first close tag after the open one ends the content, so nested same-name elements are
    // cut: "<A><A>x</A></A>" gives "<A>x".
    size_t end = search.find(close, start);
    if (end == std::string::npos) {
        return -1;
    }
    if (end == start) {
        return 0;
    }
    content = text.substr(start, end - start);
    return 1;
}

int BaseFieldType::extract_content(const char* text, const char* tag, char** out,
                                   uint64_t& length) const {
    std::string content;
    int result = extract_content(std::string(text), tag, content);
    // length and *out change only for result 1; on 0 or -1 both are left as they were.
    if (result == 1) {
        length = content.size();
        std::memcpy(*out, content.c_str(), content.size() + 1);
    }
    return result;
}

int BaseFieldType::extract_boolean_value(const std::string& text, const char* tag,
                                         bool& value) const {
    std::string content;
    int result = extract_content(text, tag, content);
    if (result != 1) {
        return result;
    }
    content = upper(content);
    if (content == "TRUE") {
        value = true;
        return 1;
    }
    if (content == "FALSE") {
        value = false;
        return 1;
    }
    // Content such as "yes" or "1" gives -2 and leaves value unchanged; 0 and -1 from
    // extract_content pass straight through.
    return -2;
}

int BaseFieldType::parse_complex_string(const std::string& text,
                                        std::map<int, tag_value_pair>& out) {
    // rest is re-cut from pos on each pass, so every position below is relative to the current
    // rest, not to text.
    std::string rest = text;
    size_t pos = 0;
    int number = 0;
    do {
        rest = rest.substr(pos);
        size_t lt = rest.find('<');
        if (lt == std::string::npos) {
            break;
        }
        size_t gt = rest.find('>', lt);
        if (gt == std::string::npos) {
            break;
        }
        std::string tag = rest.substr(lt + 1, gt - lt - 1);
        if (tag.empty()) {
            pos = 2;
            continue;
        }
        std::string content;
        // Example: "<a>1</a><b>2</b>" gives {0: a/1, 1: b/2}; for a, "<a>" and "</a>" take 2 * 1 +
        // 5 bytes, so pos is 0 + 7 + 1 = 8, the start of "<b>".
        if (extract_content(rest, tag.c_str(), content) == 1) {
            out[number++] = tag_value_pair{tag, content};
            pos = lt + 2 * tag.size() + content.size() + 5;
        } else {
            // For an empty or unclosed element pos skips only the "<tag>" text; a close tag read
            // as tag "/a" is skipped the same way.
            pos = lt + tag.size() + 2;
        }
    } while (pos < rest.size());
    // Always 1; a text without elements leaves out untouched.
    return 1;
}

}  // namespace QOR_NAMESPACE
