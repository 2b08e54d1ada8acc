/*
 * Feeds arbitrary bytes to the configuration file parser as the content of one in-memory file, and
 * checks that the parse either throws one of its two exceptions or returns items that survive a
 * save and a second read. MemoryFiles answers every path with the same text. A save collects its
 * writes in written, and rename_replace then makes them the text, so the second ConfigFileImage
 * reads exactly what the first one saved. Any other exception that escapes, and any abort, is
 * recorded by the fuzzer as a failure.
 */
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/ConfigFileExceptions.h"
#include "components/ConfigFileImage.h"
#include "components/NestedList.h"
#include "framework/LogManager.h"

namespace {

// Serves one in-memory text as the only file there is.
class MemoryFiles : public platform::FileSystem {
public:
    std::string text;
    // Read position into text; open_read resets it so each image reads from the start.
    std::size_t at = 0;

    int open_read(const char*, int* fd) override {
        at = 0;
        *fd = 3;
        return 0;
    }
    int stat(int, std::uint64_t* size, unsigned* mode) override {
        *size = text.size();
        *mode = 0600;
        return 0;
    }
    long read(int, char* data, std::size_t length, int*) override {
        // Once at reaches the end of text, n is zero and read returns 0, which ends the file.
        const std::size_t n = std::min(length, text.size() - at);
        text.copy(data, n, at);
        at += n;
        return static_cast<long>(n);
    }
    int close(int) override { return 0; }
    int stat_path(const char*, unsigned* mode) override {
        *mode = 0600;
        return 0;
    }
    int create(const char*, unsigned, bool, int* fd) override {
        written.clear();
        *fd = 4;
        return 0;
    }
    int write(int, const char* bytes, std::size_t length) override {
        written.append(bytes, length);
        return 0;
    }
    int sync(int) override { return 0; }
    int rename_replace(const char*, const char*) override {
        // The saved bytes replace the text only here, after all writes, so text changes only when
        // a save reaches its rename.
        text = written;
        return 0;
    }

    std::string written;
};

// Checks every child first, recursively, by index until get_element returns null, then the node
// itself, so one invalid node anywhere makes the whole tree invalid.
bool all_valid(const PLUV::NestedList& node) {
    for (std::uint32_t i = 0; node.get_element(i) != nullptr; ++i) {
        if (!all_valid(*node.get_element(i))) {
            return false;
        }
    }
    return node.is_valid();
}

// Values compare by their strings and lists element by element. The final check on b makes lists
// of different lengths differ: for (a b) against (a b c), b still has an element at index 2.
bool same_tree(const PLUV::NestedList& a, const PLUV::NestedList& b) {
    if (a.is_value() != b.is_value()) {
        return false;
    }
    if (a.is_value()) {
        return a.get_string_value() == b.get_string_value();
    }
    std::uint32_t i = 0;
    for (; a.get_element(i) != nullptr; ++i) {
        if (b.get_element(i) == nullptr || !same_tree(*a.get_element(i), *b.get_element(i))) {
            return false;
        }
    }
    return b.get_element(i) == nullptr;
}

// Plain values come back as they were; the layout of a list value changes
// its text but not the list it holds.
bool same_items(const PLUV::ConfigFileImage::ItemMap& a, const PLUV::ConfigFileImage::ItemMap& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first) {
            return false;
        }
        // On an empty value [0] reads the terminating null character, so empty values take the
        // plain branch and must match exactly.
        if (i->second[0] != '(') {
            if (i->second != j->second) {
                return false;
            }
            continue;
        }
        PLUV::NestedList before(i->second, false);
        PLUV::NestedList after(j->second, false);
        // A list that does not parse fully valid only has to still begin with '(' after saving; a
        // valid one must read back as the same tree.
        if (j->second[0] != '(' || (all_valid(before) && !same_tree(before, after))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Turns console logging off, so rejected inputs are not printed while the fuzzer runs.
    ONX::LogManager::first_instance("/tmp/config_file_parse_fuzz", "FUZZ")->console_off();
    return 0;
}

// Any bytes: the parse returns items or throws its own exception; what it
// returns, saved through the layout, reads back as the same items.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFiles files;
    files.text.assign(reinterpret_cast<const char*>(data), size);
    PLUV::ConfigFileImage image(files);
    // Size and parse exceptions are the accepted outcomes for bad input; every other failure
    // aborts so that the fuzzer records it.
    try {
        image.read_file("fuzz.cfg");
        const PLUV::ConfigFileImage::ItemMap items = image.parse();
        for (const auto& item : items) {
            if (!PLUV::ConfigFileImage::is_storable_value(item.second)) {
                std::abort();
            }
        }
        // MemoryFiles ignores the empty path; save must succeed for every map the parse returned.
        if (!image.save("", items)) {
            std::abort();
        }
        PLUV::ConfigFileImage again(files);
        again.read_file("fuzz.cfg");
        if (!same_items(items, again.parse())) {
            std::abort();
        }
    } catch (const PLUV::ConfigFileSizeException&) {
    } catch (const PLUV::ConfigFileParseException&) {
    }
    return 0;
}
