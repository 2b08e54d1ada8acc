#pragma once

#include <cstddef>
#include <string>

namespace PLUV {

// Reply texts kept for reuse on the thread that builds them: a SOAP message
// takes one when it is made and gives it back, emptied, when it goes, so a
// reply of the usual size allocates nothing once the thread has built a
// few. A text grown beyond kKeepCapacity is freed instead (large replies
// are rare); at most kKeepCount texts are kept (as many as the requests a
// busy pass reads at once), holding at most kKeepBytes together. Per
// thread, no lock; a text given back on another thread than the one it
// came from simply stays there.
class ReplyTextPool {
public:
    static constexpr std::size_t kKeepCapacity = 256 * 1024;
    static constexpr std::size_t kKeepCount = 128;
    static constexpr std::size_t kKeepBytes = 2 * 1024 * 1024;

    // Swaps a kept text (empty, its capacity kept) into text, which is
    // empty; nothing when none is kept.
    static void take(std::string& text);
    // Keeps text's storage when it is small enough and there is room;
    // text is left empty either way.
    static void give_back(std::string& text);
};

}  // namespace PLUV
