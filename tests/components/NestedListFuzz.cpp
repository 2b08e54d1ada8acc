/*
 * Fuzzes NestedList parsing with libFuzzer. Each input is parsed into a tree. When the result is a
 * list and every node in it is valid, the tree is formatted back to text, parsed again, and
 * compared node by node with the first tree. Any difference aborts, so the fuzzer keeps that
 * input. Initialization turns console logging off once, before any input runs.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/NestedList.h"
#include "framework/LogManager.h"

namespace {

// Fully valid trees write back to text that parses to the same tree.
bool all_valid(const PLUV::NestedList& node) {
    if (!node.is_valid()) {
        return false;
    }
    // get_element returns null past the last child, so the loop stops at the first null index. A
    // value node returns null at index 0, so it has no children to check.
    for (std::uint32_t i = 0; node.get_element(i) != nullptr; ++i) {
        if (!all_valid(*node.get_element(i))) {
            return false;
        }
    }
    return true;
}

bool same(const PLUV::NestedList& a, const PLUV::NestedList& b) {
    if (a.is_value() != b.is_value() || a.is_valid() != b.is_valid()) {
        return false;
    }
    if (a.is_value()) {
        return a.get_string_value() == b.get_string_value();
    }
    std::uint32_t i = 0;
    for (; a.get_element(i) != nullptr; ++i) {
        if (b.get_element(i) == nullptr || !same(*a.get_element(i), *b.get_element(i))) {
            return false;
        }
    }
    // Every child of a matched one in b, but b must also end at the same index; otherwise b has
    // extra trailing children.
    return b.get_element(i) == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ONX::LogManager::first_instance("/tmp/config_nested_list_fuzz", "FUZZ")->console_off();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    PLUV::NestedList list(text, false);
    if (list.is_list() && all_valid(list)) {
        const std::string formatted = list.format_as_string();
        PLUV::NestedList again(formatted, false);
        if (!same(list, again)) {
            std::abort();
        }
    }
    return 0;
}
