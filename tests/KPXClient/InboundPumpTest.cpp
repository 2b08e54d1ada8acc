// The inbound pump's count of handlers' messages, which a stop hook reads
// from its own thread: the ends of handlers' connections share the first
// queue with the messages and are not counted.
#include "src/KPXClient/InboundPump.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/InReply.h"
#include "kpxapi/NoticeRequest.h"

namespace {

using PLUV::InboundPump;
namespace In = KPXAPI::KPXClientIn;

enum class Sent { REPLY, END, NOTICE };

InboundPump::Entry entry_of(Sent sent) {
    InboundPump::Entry entry;
    entry.handler = "H1";
    switch (sent) {
        case Sent::REPLY:
            entry.message = std::make_shared<In::Reply>(1, In::RECORD_REQUEST_REP);
            break;
        case Sent::END:
            entry.kind = InboundPump::Entry::DISCONNECTED;
            break;
        case Sent::NOTICE:
            entry.message = std::make_shared<In::OTFCRequest>(2, "x");
            break;
    }
    return entry;
}

// A pump whose dispatch records the count it finds, and may throw once.
struct CountingPump {
    CountingPump() : pump(hooks()) {}

    InboundPump::Hooks hooks() {
        InboundPump::Hooks h;
        h.wake = [](bool) {};
        h.dispatch = [this](InboundPump::Entry&, const char*) {
            seen.push_back(pump.messages());
            if (throw_next) {
                throw_next = false;
                throw std::runtime_error("dispatch failed");
            }
        };
        h.notification_outlet = [this] { return outlet; };
        return h;
    }
    void send(const std::vector<Sent>& sent) {
        for (Sent s : sent) {
            pump.route(entry_of(s), false);
        }
    }

    InboundPump pump;
    std::vector<std::size_t> seen;  // messages() at each dispatch
    bool throw_next = false;
    InboundPump::Outlet outlet = InboundPump::Outlet::FULL;
};

TEST(InboundPumpTest, TheCountIsOfMessagesQueuedNotOfEndsOfConnections) {
    const struct {
        const char* name;
        std::size_t limit;
        std::vector<Sent> sent;
        std::size_t messages;
    } cases[] = {
        {"a reply", 10, {Sent::REPLY}, 1},
        {"an end alone", 10, {Sent::END}, 0},
        {"ends between messages", 10, {Sent::REPLY, Sent::END, Sent::NOTICE, Sent::END}, 2},
        // The second notice is refused onto the first queue: a message still.
        {"a notice refused by the full second queue",
         1,
         {Sent::NOTICE, Sent::NOTICE, Sent::END},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPump p;
        p.pump.set_limit(c.limit);
        p.send(c.sent);
        EXPECT_EQ(p.pump.messages(), c.messages);
        EXPECT_EQ(p.pump.depth(0) + p.pump.depth(1), c.sent.size());
        EXPECT_EQ(p.pump.take_all().size(), c.sent.size());
        EXPECT_EQ(p.pump.messages(), 0u);
    }
}

// A run counts its batch until the run ends, the rest of it included; a
// dispatch that throws leaves the rest counted for the next run; a
// notification counts while the web service has no room for it.
TEST(InboundPumpTest, AMessageCountsUntilItIsDispatched) {
    CountingPump p;
    p.send({Sent::REPLY, Sent::END, Sent::REPLY, Sent::NOTICE});
    p.pump.run();
    EXPECT_EQ(p.seen, (std::vector<std::size_t>{3, 3, 3}));
    EXPECT_EQ(p.pump.messages(), 1u);
    p.pump.run();  // the web service has no room
    EXPECT_EQ(p.pump.messages(), 1u);
    p.outlet = InboundPump::Outlet::ROOM;
    p.pump.run();
    EXPECT_EQ(p.seen.back(), 0u);

    p.seen.clear();
    p.send({Sent::REPLY, Sent::REPLY, Sent::END});
    p.throw_next = true;
    EXPECT_THROW(p.pump.run(), std::runtime_error);
    EXPECT_EQ(p.pump.messages(), 1u);
    p.pump.run();
    EXPECT_EQ(p.seen, (std::vector<std::size_t>{2, 1, 1}));
    EXPECT_EQ(p.pump.messages(), 0u);
}

// Read from a third thread while one thread queues and the client thread
// dispatches: never more than were sent (a count that dipped below zero
// would read as a huge number), none left at the end.
TEST(InboundPumpTest, TheCountReadElsewhereStaysWithinWhatWasSent) {
    constexpr std::size_t kEach = 2000;
    CountingPump p;
    p.outlet = InboundPump::Outlet::ROOM;
    std::atomic<bool> sent{false};
    std::thread receiving([&] {
        for (std::size_t i = 0; i < kEach; ++i) {
            p.send({Sent::REPLY, Sent::END, Sent::NOTICE});
        }
        sent = true;
    });
    std::atomic<bool> done{false};
    std::size_t most = 0;
    std::thread reader([&] {
        while (!done) {
            const std::size_t now = p.pump.messages();
            most = now > most ? now : most;
        }
    });
    while (!sent || p.pump.depth(0) + p.pump.depth(1) != 0) {
        p.pump.run();
    }
    receiving.join();
    done = true;
    reader.join();
    EXPECT_LE(most, 2 * kEach);
    EXPECT_EQ(p.pump.messages(), 0u);
}

}  // namespace
