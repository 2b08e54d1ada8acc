#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "framework/LogHandle.h"
#include "framework/logmask_t.h"

namespace PLUV {

// A parsed list value: "(a b (c d))". A node is either a value (a text
// without blanks and parentheses; the empty text too, with a warning) or a
// list of element nodes. Only the space character separates elements; a
// value ends at a space only, so "(a(b))" holds the single value "a(b)".
// Nothing may stand before the opening or after the closing parenthesis.
//
// Bad text is never thrown: it is logged and the node becomes an invalid
// value node whose value is the whole text. A list nested deeper than
// kMaxDepth levels is bad text too, so parsing never recurses further.
//
// A node owns its elements; get_element lends one. append_value and
// set_value with a node take ownership of a heap node that belongs to no
// list and is not the receiver or one of its ancestors. A tree has no lock:
// one thread at a time.
//
// Failing operations log (ERR 12520, 12521, 12522, 12527, 12517, 12518,
// 12526) and throw the exceptions of NestedListExceptions.h; a failed
// operation leaves the node as it was.
class NestedList {
public:
    static constexpr int kMaxDepth = 64;
    // Mask of the class's INFO lines (bit 33).
    static constexpr ONX::logmask_t kLogMask{std::uint64_t{1} << 32};

    // log_parsing: every list node logs the inner text of its list (with the
    // all-zero mask) before splitting it; the elements inherit the flag.
    NestedList(const std::string& text, bool log_parsing);
    ~NestedList();
    NestedList(const NestedList&) = delete;
    NestedList& operator=(const NestedList&) = delete;

    bool is_value() const { return m_is_value; }
    bool is_list() const { return !m_is_value; }
    bool is_valid() const { return m_valid; }
    // The constructor's text, editing notwithstanding.
    std::string get_input_string() const { return m_input_string; }

    // Number of elements of a valid list node.
    std::int64_t list_size() const;
    // The element at `position`, or null when there is none (value nodes
    // included); never logs.
    NestedList* get_element(std::uint32_t position) const;

    // A value node's value (the whole text for an invalid one).
    std::string get_string_value() const;
    // Typed reads of a valid value node; see ValueText.h for the texts.
    std::int64_t get_integer_value() const;
    double get_double_value() const;
    // "TRUE"/"YES" and "FALSE"/"NO" in any case ("1" and "0" are refused).
    bool get_bool_value() const;

    // Editing of a list node (validity is not tested).
    void append_value(const std::string& text);
    void append_value(NestedList* node);
    void set_value(std::uint32_t position, const std::string& text);
    void set_value(std::uint32_t position, NestedList* node);
    void remove_element(std::uint32_t position);

    // A list node as "(" elements ")": a value element as " value ", a list
    // element by its own format, so "(a (b c) d)" gives "( a ( b  c ) d )".
    // A value node gives its value.
    std::string format_as_string();

private:
    void parse_as_list();
    void make_invalid_value();
    void check_readable_value() const;
    template <class T>
    T read_value(bool (*convert)(const std::string&, T&), int number, const char* kind) const;
    void check_list_for_edit() const;
    std::list<NestedList*>::iterator position_of(std::uint32_t position);

    std::string m_input_string;
    std::string m_value;
    std::list<NestedList*> m_elements;
    bool m_is_value = true;
    bool m_valid = true;
    ONX::LogHandle m_log;
    bool m_log_parsing;
};

}  // namespace PLUV
