/*
 * Tests a queue that holds TCPMessage pointers: writes at the head and the tail, peeking versus
 * reading, removal from any position, splicing one queue onto another, and deleting held messages
 * on clear and destruction. Each Named message carries one byte as its name, so drain can turn the
 * queue's order into a string that a test compares. Each Named destructor bumps a global counter,
 * which the fixture zeroes before every test. drain takes and deletes every message, so after it
 * the test owns nothing from that queue.
 */
#include "framework/TCPMessageQueue.h"

#include <string>

#include "tests/framework/LogFixture.h"

namespace {

using ONX::TCPMessage;
using ONX::TCPMessageQueue;

int g_deleted = 0;

// A message that counts its deletions; its one byte names it.
class Named : public TCPMessage {
public:
    // The name is passed as a pointer to a parameter that dies with the constructor; TCPMessage
    // copies its bytes (see TCPMessageTest), so the message keeps its own copy.
    explicit Named(char name) : TCPMessage(reinterpret_cast<const std::uint8_t*>(&name), 1) {}
    ~Named() override { ++g_deleted; }
};

char name_of(const TCPMessage* m) {
    return static_cast<char>(m->buffer()[0]);
}

// The names from the head on, taking (and deleting) every message.
std::string drain(TCPMessageQueue& q) {
    std::string names;
    // The loop ends on the null that read_head gives for an empty queue, as HeadAndTailWrites
    // checks.
    while (TCPMessage* m = q.read_head()) {
        names += name_of(m);
        delete m;
    }
    EXPECT_EQ(q.count(), 0u);
    EXPECT_EQ(q.peep_head(), nullptr);
    return names;
}

class TCPMessageQueueTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        logtest::LogFixture::SetUp();
        g_deleted = 0;
    }
};

TEST_F(TCPMessageQueueTest, HeadAndTailWrites) {
    TCPMessageQueue q;
    EXPECT_EQ(q.peep_head(), nullptr);
    EXPECT_EQ(q.read_head(), nullptr);
    // The cast picks the message overload of write_tail, since a queue overload also exists; null
    // writes at either end must leave the count at 0.
    q.write_tail(static_cast<TCPMessage*>(nullptr));
    q.write_head(nullptr);
    EXPECT_EQ(q.count(), 0u);

    // Trace: b, then c at the tail gives bc, then a at the head gives abc.
    q.write_head(new Named('b'));
    q.write_tail(new Named('c'));
    q.write_head(new Named('a'));
    EXPECT_EQ(q.count(), 3u);
    EXPECT_EQ(name_of(q.peep_head()), 'a');
    EXPECT_EQ(q.count(), 3u) << "peeping leaves the message";
    EXPECT_EQ(drain(q), "abc");

    // A queue emptied by read_head takes new messages at both ends again.
    q.write_tail(new Named('y'));
    // The queue now holds y; x goes in front of it, so the order is xy, and both ends were usable
    // after emptying.
    q.write_head(new Named('x'));
    EXPECT_EQ(drain(q), "xy");
}

TEST_F(TCPMessageQueueTest, RemoveUnlinksAnywhere) {
    struct Case {
        char removed;
        const char* left;
    };
    // The cases remove the head, the middle and the tail in turn.
    for (const Case c : {Case{'a', "bc"}, Case{'b', "ac"}, Case{'c', "ab"}}) {
        SCOPED_TRACE(c.removed);
        TCPMessageQueue q;
        TCPMessage* messages[3] = {new Named('a'), new Named('b'), new Named('c')};
        for (TCPMessage* m : messages) {
            q.write_tail(m);
        }
        // c.removed - 'a' maps 'a', 'b' and 'c' to indexes 0, 1 and 2.
        TCPMessage* removed = q.remove(messages[c.removed - 'a']);
        ASSERT_EQ(removed, messages[c.removed - 'a']);
        delete removed;
        EXPECT_EQ(q.count(), 2u);
        // The tail is right: a message added now comes last.
        q.write_tail(new Named('z'));
        // When 'c' is removed, the tail must move back to 'b', so the drained result is "abz".
        EXPECT_EQ(drain(q), std::string(c.left) + "z");
    }

    TCPMessageQueue q;
    TCPMessageQueue other;
    TCPMessage* stranger = new Named('s');
    other.write_tail(stranger);
    q.write_tail(new Named('a'));
    // A message held by another queue is refused with null and stays counted there; other deletes
    // it when it is destroyed.
    EXPECT_EQ(q.remove(stranger), nullptr);
    EXPECT_EQ(q.remove(nullptr), nullptr);
    EXPECT_EQ(q.count(), 1u);
    EXPECT_EQ(other.count(), 1u);
}

TEST_F(TCPMessageQueueTest, MovingAWholeQueue) {
    TCPMessageQueue first;
    TCPMessageQueue second;
    for (char c : std::string("abc")) {
        first.write_tail(new Named(c));
    }
    for (char c : std::string("de")) {
        second.write_tail(new Named(c));
    }
    // Splicing moves every message of second to the end of first, in order, and leaves second
    // empty.
    first.write_tail(&second);
    EXPECT_EQ(first.count(), 5u);
    EXPECT_EQ(second.count(), 0u);
    EXPECT_EQ(second.peep_head(), nullptr);
    first.write_tail(&second);  // empty: nothing happens
    first.write_tail(static_cast<TCPMessageQueue*>(nullptr));
    first.write_tail(&first);  // itself: nothing happens
    EXPECT_EQ(first.count(), 5u);

    // Into an empty queue, and the moved chain keeps a usable tail.
    second.write_tail(&first);
    // 'f' lands after 'e', so the spliced chain's last message became second's tail.
    second.write_tail(new Named('f'));
    EXPECT_EQ(drain(second), "abcdef");
}

TEST_F(TCPMessageQueueTest, ClearAndDestructionDeleteTheMessages) {
    {
        TCPMessageQueue q;
        q.write_tail(new Named('a'));
        q.write_tail(new Named('b'));
        q.clear();
        EXPECT_EQ(g_deleted, 2);
        EXPECT_EQ(q.count(), 0u);
        q.write_tail(new Named('c'));
        q.write_tail(new Named('d'));
        q.write_tail(new Named('e'));
    }
    // Two deletions come from clear and three from the destructor.
    EXPECT_EQ(g_deleted, 5);
}

}  // namespace
