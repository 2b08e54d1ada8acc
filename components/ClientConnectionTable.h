#pragma once

#include <cstdint>
#include <memory>

#include "components/ClientConnection.h"

namespace ONX {
class CommandConsumer;
class TCPConnection;
}  // namespace ONX

namespace PLUV {

// The fixed table of configuration console connections: at most 30 slots,
// each with its own newline reader (buffer `buffer size`) and queued writer
// (byte limit `buffer size`). A free slot is null; add takes the lowest free
// one. Used on the configuration component's thread only; no lock.
class ClientConnectionTable {
public:
    static constexpr int kMaxSlots = 30;
    static constexpr int kMinBuffer = 200;
    static constexpr int kMaxBuffer = 10000;

    // count clamped to 1..30, buffer size to 200..10000.
    ClientConnectionTable(int count, int buffer_size);
    ~ClientConnectionTable();
    ClientConnectionTable(const ClientConnectionTable&) = delete;
    ClientConnectionTable& operator=(const ClientConnectionTable&) = delete;

    // The component every reader delivers its lines to.
    void set_owner(ONX::CommandConsumer* owner) { m_owner = owner; }
    void set_buffer_size(int size);
    int get_buffer_size() const { return m_buffer_size; }
    int get_count() const { return m_count; }

    // False for null or a full table; the countdown is left to the caller.
    bool add(ONX::TCPConnection* connection);
    // Deletes the slot's reader and writer; the connection is not touched.
    bool remove(ONX::TCPConnection* connection);
    int find(ONX::TCPConnection* connection) const;
    // Lowest used index above -1 / above index; -1 when none.
    int first() const { return next(-1); }
    int next(int index) const;

    // Decrements (wrapping); true when it became exactly 0.
    bool count_down(int index);
    void set_countdown(int index, std::uint32_t value);
    std::uint32_t get_countdown(int index) const;

    bool copy(int index, ClientConnection& out) const;
    bool copy(ONX::TCPConnection* connection, ClientConnection& out) const;
    // The lowest used slot above out.index (-1 to start).
    bool copy_next(ClientConnection& out) const;

private:
    int m_count;
    int m_buffer_size;
    std::unique_ptr<ClientConnection*[]> m_slots;
    ONX::CommandConsumer* m_owner = nullptr;
};

}  // namespace PLUV
