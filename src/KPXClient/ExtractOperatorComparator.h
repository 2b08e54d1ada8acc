#pragma once

#include <cstdint>
#include <list>

#include "src/KPXClient/ExtractComparator.h"

namespace PLUV {

// AND or OR over its children, evaluated in document order and stopped at
// the first child that decides the outcome; m_negate inverts the outcome. A
// node without children yields false (true when negated), whatever its type.
class ExtractOperatorComparator : public ExtractComparator {
public:
    static constexpr std::int32_t AND = 0;
    static constexpr std::int32_t OR = 1;
    // Operator nodes nested deeper than this are refused while the tree is
    // built, so evaluation and deletion stay within a small stack.
    static constexpr unsigned kMaxDepth = 32;

    // parent: the enclosing operator node, null for the root (not owned).
    ExtractOperatorComparator(ExtractComparator* parent, std::int32_t type, bool negate);
    ~ExtractOperatorComparator() override;

    bool compare(const std::vector<KPXAPI::t_dbe_global_field>& fields) const override;

    // Appends a child (taken over; deleted with this node).
    void add_child(ExtractComparator* child);
    // Appends a new operator node inside this one and returns it; throws
    // SOAPMessageParseFailed when it would lie deeper than kMaxDepth.
    ExtractOperatorComparator* add_operator(std::int32_t type, bool negate);

    // Operator nodes from the root down to this one (the root has depth 1).
    unsigned depth() const;
    ExtractComparator* get_parent() const { return m_parent; }
    std::int32_t get_type() const { return m_type; }
    bool is_negated() const { return m_negate; }
    std::size_t child_count() const { return m_children.size(); }

private:
    std::list<ExtractComparator*> m_children;
    std::int32_t m_type;
    ExtractComparator* m_parent;
    bool m_negate;
};

}  // namespace PLUV
