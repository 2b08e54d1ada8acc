/*
 * Parses list text into a tree of NestedList nodes and serves reads and edits on it. The
 * constructor scans the whole text for balance and depth. It then either keeps a plain value or
 * calls parse_as_list, which splits the inner text and constructs one child per element, each
 * child repeating these checks on its own slice. Rejected text goes through make_invalid_value.
 * Typed reads pass check_readable_value and then convert in read_value. Edits pass
 * check_list_for_edit, and any replaced or removed child is deleted at once.
 */
#include "components/NestedList.h"

#include "components/NestedListExceptions.h"
#include "components/ValueText.h"

namespace PLUV {

NestedList::NestedList(const std::string& text, bool log_parsing)
    : m_input_string(text), m_log("NestedList"), m_log_parsing(log_parsing) {
    ONX_LOG_INFO(m_log, kLogMask, this, "Constructing Nested List with string [" << text << "]");
    // Empty text stays a valid value node with an empty value: it gets only a warning and is not
    // marked invalid.
    if (text.empty()) {
        ONX_LOG_WRN(m_log, 12209, this,
                    "Empty string passed into NestedList constructor [" << text << "]");
        return;
    }
    // One pass tracks nesting. A ')' that takes depth below zero stops the scan at -1, which the
    // test below treats as unbalanced; for example, "(a))(" stops at the second ')'.
    int depth = 0;
    int deepest = 0;
    for (char c : text) {
        if (c == '(') {
            ++depth;
            deepest = depth > deepest ? depth : deepest;
        } else if (c == ')' && --depth < 0) {
            break;
        }
    }
    if (depth != 0) {
        ONX_LOG_ERR(m_log, 12520, this,
                    "Inbalanced braces passed to NestedList constructor [" << text << "]");
        make_invalid_value();
        return;
    }
    // Example: 65 nested opening parentheses give deepest = 65, so even a balanced text becomes an
    // invalid value.
    if (deepest > kMaxDepth) {
        ONX_LOG_ERR(m_log, 12520, this,
                    "List nested deeper than "
                        << kMaxDepth << " levels passed to NestedList constructor [" << text
                        << "]");
        make_invalid_value();
        return;
    }
    // Balance alone does not make a list. "(a)b" is balanced but is rejected here because it does
    // not end with ')'.
    if (text.front() == '(') {
        if (text.back() == ')') {
            parse_as_list();
        } else {
            ONX_LOG_ERR(m_log, 12520, this,
                        "Last character of a list must be a close brace [" << text << "]");
            make_invalid_value();
        }
        return;
    }
    // "a(b)" passes the balance test but is refused here. A value may contain no space and no
    // parenthesis.
    if (text.find_first_of(" ()") != std::string::npos) {
        ONX_LOG_ERR(m_log, 12523, this,
                    "A value with a brace or a space has been passed to the NestedList "
                    "consructor ["
                        << text << "]");
        make_invalid_value();
        return;
    }
    m_value = text;
}

// Children are owned raw pointers. Deleting each one frees its own elements in turn, down the
// whole tree.
NestedList::~NestedList() {
    for (NestedList* element : m_elements) {
        delete element;
    }
}

// The whole input becomes the value. get_string_value therefore still returns the offending text,
// while list_size and the typed reads throw.
void NestedList::make_invalid_value() {
    m_valid = false;
    m_is_value = true;
    m_value = m_input_string;
}

void NestedList::parse_as_list() {
    m_is_value = false;
    // Drops the outer parentheses, which the constructor has already checked. Example: "(a (b c))"
    // gives "a (b c)".
    const std::string inner = m_input_string.substr(1, m_input_string.size() - 2);
    if (m_log_parsing) {
        ONX_LOG_INFO(m_log, ONX::logmask_t(), this, "Parsing elements [" << inner << "]");
    }
    // BETWEEN skips spaces. IN_VALUE runs to the next space, keeping any parentheses, which the
    // child then rejects. IN_LIST counts depth from its '(' up to the matching ')'.
    enum class State { BETWEEN, IN_VALUE, IN_LIST };
    State state = State::BETWEEN;
    int depth = 0;
    std::size_t start = 0;
    // Trace for "a (b c) d": 'a' at 0 ends at the space at 1, giving child "a". The '(' at 2
    // closes at 6, giving "(b c)". The 'd' at 8 is still IN_VALUE at the end and is added after
    // the loop.
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        switch (state) {
            case State::BETWEEN:
                if (c == '(') {
                    start = i;
                    depth = 1;
                    state = State::IN_LIST;
                } else if (c != ' ') {
                    start = i;
                    state = State::IN_VALUE;
                }
                break;
            case State::IN_VALUE:
                if (c == ' ') {
                    m_elements.push_back(
                        new NestedList(inner.substr(start, i - start), m_log_parsing));
                    state = State::BETWEEN;
                }
                break;
            case State::IN_LIST:
                if (c == '(') {
                    ++depth;
                } else if (c == ')' && --depth == 0) {
                    m_elements.push_back(
                        new NestedList(inner.substr(start, i + 1 - start), m_log_parsing));
                    state = State::BETWEEN;
                }
                break;
        }
    }
    // A trailing value has no space after it, so it is added here. A list still open at the end,
    // as in "(a) (b)" with inner "a) (b", marks this node invalid, but the children already built
    // are kept.
    if (state == State::IN_VALUE) {
        m_elements.push_back(new NestedList(inner.substr(start), m_log_parsing));
    } else if (state == State::IN_LIST) {
        m_valid = false;
    }
}

// Validity is tested before kind, so an invalid node throws InvalidNestedListException whether it
// is a value node or a list node.
std::int64_t NestedList::list_size() const {
    if (!m_valid) {
        ONX_LOG_ERR(m_log, 12520, this,
                    "An attempt has been made to determine the size of an invalid NestedList");
        throw InvalidNestedListException(__FILE__, __LINE__);
    }
    if (m_is_value) {
        ONX_LOG_ERR(m_log, 12522, this,
                    "An attempt has been made to determine the size of a NestedList that "
                    "contains a value rather than a list");
        throw ValueNotListException(__FILE__, __LINE__);
    }
    return static_cast<std::int64_t>(m_elements.size());
}

// Unlike list_size, there is no validity or kind check: a value node has no elements and returns
// null. std::list has no indexing, so the lookup walks the list.
NestedList* NestedList::get_element(std::uint32_t position) const {
    if (position >= m_elements.size()) {
        return nullptr;
    }
    auto it = m_elements.begin();
    std::advance(it, position);
    return *it;
}

// Validity is not tested here, so an invalid node returns its whole input text. Only list nodes
// throw.
std::string NestedList::get_string_value() const {
    if (!m_is_value) {
        ONX_LOG_ERR(m_log, 12521, this,
                    "An attempt has been made to read a NestedList that contains no value");
        throw ListNotValueException(__FILE__, __LINE__);
    }
    return m_value;
}

void NestedList::check_readable_value() const {
    if (!m_valid) {
        ONX_LOG_ERR(m_log, 12520, this, "An attempt has been made to read an invalid NestedList");
        throw InvalidNestedListException(__FILE__, __LINE__);
    }
    if (!m_is_value) {
        ONX_LOG_ERR(m_log, 12521, this,
                    "An attempt has been made to read a NestedList that contains no value");
        throw ListNotValueException(__FILE__, __LINE__);
    }
}

namespace {

// Gives value_text_to_bool the (text, out) shape that read_value expects, passing false as its
// second argument.
bool to_bool(const std::string& text, bool& out) {
    return value_text_to_bool(text, false, out);
}

}  // namespace

// Shared body of the typed reads. `number` is the log id used when conversion fails. `value`
// starts value-initialised and is returned only when the conversion succeeds.
template <class T>
T NestedList::read_value(bool (*convert)(const std::string&, T&), int number,
                         const char* kind) const {
    check_readable_value();
    T value{};
    if (!convert(m_value, value)) {
        ONX_LOG_ERR(m_log, number, this,
                    "Failed to convert VALUE [" << m_value << "] into " << kind);
        throw NestedListConversionException(__FILE__, __LINE__);
    }
    return value;
}

std::int64_t NestedList::get_integer_value() const {
    return read_value(&value_text_to_integer, 12517, "an integer");
}

double NestedList::get_double_value() const {
    return read_value(&value_text_to_double, 12518, "a double");
}

bool NestedList::get_bool_value() const {
    return read_value(&to_bool, 12526, "a bool");
}

// Only value nodes are refused, so an invalid list node can still be edited.
void NestedList::check_list_for_edit() const {
    if (m_is_value) {
        ONX_LOG_ERR(m_log, 12522, this,
                    "An attempt has been made to appendto a NestedList that contains a value "
                    "rather than a list");
        throw ValueNotListException(__FILE__, __LINE__);
    }
}

// Callers test position < size before calling, because std::advance here has no bound.
std::list<NestedList*>::iterator NestedList::position_of(std::uint32_t position) {
    auto it = m_elements.begin();
    std::advance(it, position);
    return it;
}

// The text is parsed as a node of its own, so bad text is appended as an invalid value instead of
// being refused. This node's own validity is unchanged.
void NestedList::append_value(const std::string& text) {
    check_list_for_edit();
    m_elements.push_back(new NestedList(text, m_log_parsing));
}

// The list takes over ownership of `node`, and the destructor will delete it.
void NestedList::append_value(NestedList* node) {
    check_list_for_edit();
    m_elements.push_back(node);
}

// Testing the bound before building the node means that nothing is allocated for a bad position.
void NestedList::set_value(std::uint32_t position, const std::string& text) {
    check_list_for_edit();
    if (position >= m_elements.size()) {
        ONX_LOG_ERR(m_log, 12527, this,
                    "An attempt has been made to set a value at an invalid position of a "
                    "NestedList");
        throw SetInvalidPositionException(__FILE__, __LINE__);
    }
    set_value(position, new NestedList(text, m_log_parsing));
}

void NestedList::set_value(std::uint32_t position, NestedList* node) {
    check_list_for_edit();
    if (position >= m_elements.size()) {
        ONX_LOG_ERR(m_log, 12527, this,
                    "An attempt has been made to set a value at an invalid position of a "
                    "NestedList");
        throw SetInvalidPositionException(__FILE__, __LINE__);
    }
    // The old element is freed, and the slot then holds the new node; the list length stays the
    // same.
    auto it = position_of(position);
    delete *it;
    *it = node;
}

void NestedList::remove_element(std::uint32_t position) {
    check_list_for_edit();
    if (position >= m_elements.size()) {
        ONX_LOG_ERR(m_log, 12527, this,
                    "An attempt has been made to remove an element at an invalid position of a "
                    "NestedList");
        throw SetInvalidPositionException(__FILE__, __LINE__);
    }
    // The element is freed and its slot erased, so each later element moves down one position.
    auto it = position_of(position);
    delete *it;
    m_elements.erase(it);
}

// Recurses only into list elements. Value elements are written directly, each padded with a space
// on both sides.
std::string NestedList::format_as_string() {
    if (m_is_value) {
        return m_value;
    }
    std::string out = "(";
    for (NestedList* element : m_elements) {
        if (element->m_is_value) {
            out += ' ';
            out += element->m_value;
            out += ' ';
        } else {
            out += element->format_as_string();
        }
    }
    out += ')';
    return out;
}

}  // namespace PLUV
