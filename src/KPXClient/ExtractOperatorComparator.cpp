/*
 * Operator nodes of a record query tree. Each node owns its children through raw pointers and
 * deletes them with itself. compare walks the children in insertion order and stops at the first
 * one that decides the outcome. The tree is grown through add_operator and add_child. add_operator
 * walks the parent chain to refuse operator nesting beyond kMaxDepth before anything is allocated.
 */
#include "src/KPXClient/ExtractOperatorComparator.h"

#include <memory>

#include "src/KPXClient/SOAPMessageParseFailed.h"

namespace PLUV {

ExtractOperatorComparator::ExtractOperatorComparator(ExtractComparator* parent, std::int32_t type,
                                                     bool negate)
    : m_type(type), m_parent(parent), m_negate(negate) {}

// Deleting the root deletes the whole tree recursively. The depth limit keeps this recursion
// shallow.
ExtractOperatorComparator::~ExtractOperatorComparator() {
    for (ExtractComparator* child : m_children) {
        delete child;
    }
    m_children.clear();
}

bool ExtractOperatorComparator::compare(
    const std::vector<KPXAPI::t_dbe_global_field>& fields) const {
    // AND stops at the first false child. For example, a negated AND over children yielding true,
    // false returns true at the second child.
    if (m_type == AND) {
        for (const ExtractComparator* child : m_children) {
            if (!child->compare(fields)) {
                return m_negate;
            }
        }
        // Reached only when no child failed: every child matched, or there were none.
        return m_children.empty() ? m_negate : !m_negate;
    }
    // OR returns at the first true child. A non-negated OR over false, true returns true at the
    // second child.
    for (const ExtractComparator* child : m_children) {
        if (child->compare(fields)) {
            return !m_negate;
        }
    }
    return m_negate;
}

void ExtractOperatorComparator::add_child(ExtractComparator* child) {
    // The unique_ptr frees the child if push_back throws, so a node handed over is never leaked.
    // release runs only after the list holds it.
    std::unique_ptr<ExtractComparator> owned(child);
    m_children.push_back(child);
    owned.release();
}

ExtractOperatorComparator* ExtractOperatorComparator::add_operator(std::int32_t type, bool negate) {
    // A node of depth 32 refuses a child, which would be depth 33, so the deepest operator node is
    // depth 32. The check runs before new, so a refused request allocates nothing.
    if (depth() >= kMaxDepth) {
        throw SOAPMessageParseFailed(__FILE__, __LINE__, "Query nested too deeply!");
    }
    auto* node = new ExtractOperatorComparator(this, type, negate);
    add_child(node);
    return node;
}

// Counts this node plus each ancestor: the root gives 1 and its operator child gives 2.
unsigned ExtractOperatorComparator::depth() const {
    unsigned n = 1;
    for (const ExtractComparator* p = m_parent; p != nullptr;
         p = static_cast<const ExtractOperatorComparator*>(p)->m_parent) {
        ++n;
    }
    return n;
}

}  // namespace PLUV
