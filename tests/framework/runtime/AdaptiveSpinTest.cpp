/*
 * Tests AdaptiveSpin, which decides from the history of a loop's waits whether the loop should
 * spin before it blocks, and which also performs that spin. The first test feeds recorded waits
 * through wait_ended and reads window_us after each one; a nonzero window means the loop would
 * spin. The second test drives spin with a fake clock that only its looks move forward. From that
 * it checks how many looks were made, the time spent and whether the window stays open afterwards.
 * FakeClock::now_us is the only shared state, and each case resets it before spinning.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/AdaptiveSpin.h"

namespace {

using ONX::AdaptiveSpin;

// One recorded wait: gap_us is how long the wait lasted, and by_work says whether arriving work
// ended it rather than the time-out.
struct Wait {
    std::uint64_t gap_us;
    bool by_work;
};

// Repeats a pattern of waits.
std::vector<Wait> times(int n, std::vector<Wait> pattern) {
    // Appends pattern n times back to back, so times(2, {{10, true}, {5, false}}) gives four waits
    // that alternate; an n of 0 gives an empty history.
    std::vector<Wait> waits;
    for (int i = 0; i < n; ++i) {
        waits.insert(waits.end(), pattern.begin(), pattern.end());
    }
    return waits;
}

// Whether the loop spins after each history, and whether it spun at any
// point of it.
TEST(AdaptiveSpinTest, SpinsOnlyWhileWorkKeepsComingSoonAfterTheLoopRanOutOfIt) {
    struct Case {
        const char* name;
        std::vector<Wait> waits;
        bool spins_at_end;
        bool ever_spins;
    };
    // Twenty short work gaps open the window, then a single 5000 us wake-up by the time alone must
    // close it again.
    std::vector<Wait> busy_then_idle = times(20, {{10, true}});
    busy_then_idle.push_back({5000, false});
    // The same busy start, but the last gap is work that arrived after 400 us; that one late
    // arrival alone must close the window.
    std::vector<Wait> busy_then_slow = times(20, {{10, true}});
    busy_then_slow.push_back({400, true});
    // spins_at_end is whether the window is open after the whole history; ever_spins is whether it
    // was open after any single wait.
    const Case cases[] = {
        {"a new loop", {}, false, false},
        {"idle: woken by the time alone", times(50, {{5000, false}}), false, false},
        {"a time-out that comes early is no work", times(50, {{1, false}}), false, false},
        {"busy: work a few microseconds after each wait", times(20, {{10, true}}), true, true},
        {"work just within the spin", times(40, {{AdaptiveSpin::kMaxSpinUs, true}}), true, true},
        {"work that comes later than a spin would wait",
         times(50, {{AdaptiveSpin::kMaxSpinUs + 10, true}}), false, false},
        {"a throttled flow: a quick answer, then a pause of 2 ms",
         times(50, {{30, true}, {2000, true}}), false, false},
        {"busy, then one wake-up by the time alone", busy_then_idle, false, true},
        {"busy, with a timer that ends a wait now and then",
         times(20, {{10, false}, {10, true}, {10, true}, {10, true}}), true, true},
        {"woken only by a timer every 100 us", times(50, {{100, false}}), false, false},
        {"busy, then a pause of 400 us", busy_then_slow, false, true},
        {"busy, then long pauses between short bursts",
         [] {
             // Twenty 10 us gaps open the window, then twenty rounds of one 5 us gap and two 3000
             // us gaps close it, and it stays closed at the end.
             std::vector<Wait> w = times(20, {{10, true}});
             std::vector<Wait> more = times(20, {{5, true}, {3000, true}, {3000, true}});
             w.insert(w.end(), more.begin(), more.end());
             return w;
         }(),
         false, true},
    };
    {
        // Another thread had the processor while the loop spun.
        AdaptiveSpin spin;
        // Twenty 10 us work gaps open the window, which the ASSERT confirms before contended is
        // called.
        for (int i = 0; i < 20; ++i) {
            spin.wait_ended(10, true);
        }
        ASSERT_NE(spin.window_us(), 0u);
        // contended closes the window at once, and three more short gaps are not enough to reopen
        // it.
        spin.contended();
        EXPECT_EQ(spin.window_us(), 0u) << "contended";
        for (int i = 0; i < 3; ++i) {
            spin.wait_ended(10, true);
        }
        EXPECT_EQ(spin.window_us(), 0u) << "contended, then a few short gaps";
    }
    for (const Case& c : cases) {
        // A fresh AdaptiveSpin for each case, so no history carries over from one case to the
        // next.
        AdaptiveSpin spin;
        bool ever = false;
        for (const Wait& w : c.waits) {
            spin.wait_ended(w.gap_us, w.by_work);
            // ever latches true as soon as any wait leaves the window open.
            ever = ever || spin.window_us() != 0;
        }
        EXPECT_EQ(c.spins_at_end, spin.window_us() != 0) << c.name;
        EXPECT_EQ(c.ever_spins, ever) << c.name;
        // Whatever the history, the window never grows beyond kMaxSpinUs.
        EXPECT_LE(spin.window_us(), AdaptiveSpin::kMaxSpinUs) << c.name;
    }
}

// A clock that only the looks move.
struct FakeClock {
    // Static, because spin takes the clock as a template parameter and calls its static
    // monotonic_us.
    static std::int64_t now_us;
    static std::int64_t monotonic_us() { return now_us; }
};
std::int64_t FakeClock::now_us = 0;

// The look itself: until work, the window, the caller's limit or a look that
// shows the processor was taken away, whichever comes first.
TEST(AdaptiveSpinTest, LooksUntilWorkTheWindowTheLimitOrAnotherThreadTakesTheProcessor) {
    // The full window. The "no work" case expects kWindow / 5 looks of 5 us, and kWindow spent,
    // once twenty 10 us gaps have opened it.
    constexpr std::int64_t kWindow = static_cast<std::int64_t>(AdaptiveSpin::kMaxSpinUs);
    struct Case {
        const char* name;
        bool busy;               // recent gaps short: the window is open
        std::int64_t limit_us;   // negative: the window alone
        std::int64_t look_us;    // what each look costs
        std::int64_t slow_look;  // this look (1-based) costs 25 us; 0: none
        int work_at;             // the look that finds work; 0: none
        bool found;
        int looks;  // looks made
        std::int64_t spent_us;
        bool open_after;  // the window still open afterwards
    };
    // Worked cases: with a limit of 30 and 5 us looks, six looks spend 30; with the third look
    // slow, 5 + 5 + 25 = 35 is spent.
    const Case cases[] = {
        {"work at the first look", true, -1, 2, 0, 1, true, 1, 2, true},
        {"work after a few looks", true, -1, 5, 0, 4, true, 4, 20, true},
        {"no work: the whole window, not longer", true, -1, 5, 0, 0, false, kWindow / 5, kWindow,
         true},
        {"the caller's limit is shorter than the window", true, 30, 5, 0, 0, false, 6, 30, true},
        {"a limit of 0 looks once", true, 0, 5, 0, 0, false, 1, 5, true},
        {"a look that shows another thread ran ends the spin", true, -1, 5, 3, 0, false, 3, 35,
         false},
        {"work found by the slow look is still taken", true, -1, 5, 3, 3, true, 3, 35, true},
        {"idle: one look only", false, -1, 5, 0, 0, false, 1, 5, false},
    };
    for (const Case& c : cases) {
        AdaptiveSpin spin;
        // Busy cases first open the window with twenty 10 us work gaps, as in the first test.
        if (c.busy) {
            for (int i = 0; i < 20; ++i) {
                spin.wait_ended(10, true);
            }
        }
        // The clock starts at 1000, so spent must be measured from the start of the spin, not read
        // from the clock.
        FakeClock::now_us = 1000;
        int looks = 0;
        // -1 shows whether spin wrote the time spent at all.
        std::int64_t spent = -1;
        const bool found = spin.spin<std::function<bool()>, FakeClock>(
            c.limit_us,
            [&] {
                ++looks;
                // Each look moves the clock by its own cost, and the chosen slow look moves it by
                // 25 us.
                FakeClock::now_us += looks == c.slow_look ? 25 : c.look_us;
                return looks == c.work_at;
            },
            &spent);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(looks, c.looks) << c.name;
        EXPECT_EQ(spent, c.spent_us) << c.name;
        EXPECT_EQ(spin.window_us() != 0, c.open_after) << c.name;
    }
}

}  // namespace
