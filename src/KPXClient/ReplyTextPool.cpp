#include "src/KPXClient/ReplyTextPool.h"

#include <vector>

namespace PLUV {

namespace {

// Set once the thread's kept texts are destroyed (thread or program exit):
// a message destroyed later frees its text itself.
thread_local bool t_pool_gone = false;

struct Kept {
    Kept() { texts.reserve(ReplyTextPool::kKeepCount); }
    ~Kept() { t_pool_gone = true; }
    std::vector<std::string> texts;
    std::size_t bytes = 0;  // the kept texts' capacities together
};

thread_local Kept t_kept;

}  // namespace

void ReplyTextPool::take(std::string& text) {
    if (t_pool_gone) {
        return;
    }
    Kept& kept = t_kept;  // one look-up of the thread's object
    if (kept.texts.empty()) {
        return;
    }
    text.swap(kept.texts.back());
    kept.texts.pop_back();
    kept.bytes -= text.capacity();
}

void ReplyTextPool::give_back(std::string& text) {
    if (text.capacity() <= std::string().capacity()) {
        text.clear();  // no storage of its own to keep
        return;
    }
    if (t_pool_gone) {
        std::string().swap(text);
        return;
    }
    Kept& kept = t_kept;
    if (text.capacity() > kKeepCapacity || kept.texts.size() >= kKeepCount ||
        kept.bytes + text.capacity() > kKeepBytes) {
        std::string().swap(text);
        return;
    }
    text.clear();
    kept.bytes += text.capacity();
    kept.texts.push_back(std::move(text));
    text.clear();
}

}  // namespace PLUV
