/*
 * Keeps a fixed array of owned slot pointers for console connections. add builds a reader and
 * writer for a connection in the lowest null slot, and remove frees both and nulls the slot; find,
 * next and copy walk the array in index order. Callers iterate through copies: copy_next continues
 * from out.index, so a handler can remove the slot it holds and still move on from the same index.
 * The countdown accessors index the slots directly and need an index that is in use.
 */
#include "components/ClientConnectionTable.h"

#include "components/ConfigurationClientConsumer.h"
#include "components/ConfigurationClientProducer.h"

namespace PLUV {

namespace {

// Returns low if value is below it and high if above it; clamp(50, 1, 30) gives 30 and clamp(0, 1,
// 30) gives 1.
int clamp(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

// The trailing () value-initialises the array so every slot starts null. m_count must be
// initialised before m_slots because it sizes the array.
ClientConnectionTable::ClientConnectionTable(int count, int buffer_size)
    : m_count(clamp(count, 1, kMaxSlots)),
      m_buffer_size(clamp(buffer_size, kMinBuffer, kMaxBuffer)),
      m_slots(new ClientConnection*[m_count]()) {}

// Each used slot is freed through remove, which deletes its reader and writer; the connections
// themselves are not deleted.
ClientConnectionTable::~ClientConnectionTable() {
    for (int i = 0; i < m_count; ++i) {
        if (m_slots[i] != nullptr) {
            remove(m_slots[i]->connection);
        }
    }
}

// Only slots added later see the new size, because add reads m_buffer_size when it builds a slot's
// reader and writer.
void ClientConnectionTable::set_buffer_size(int size) {
    m_buffer_size = clamp(size, kMinBuffer, kMaxBuffer);
}

// Both objects are held in unique_ptr while they are built, so if the second constructor throws,
// the first is freed. They are released into the slot only once both exist. The reader gets the
// m_owner of that moment, so set_owner must come first.
bool ClientConnectionTable::add(ONX::TCPConnection* connection) {
    if (connection == nullptr) {
        return false;
    }
    for (int i = 0; i < m_count; ++i) {
        if (m_slots[i] == nullptr) {
            const auto size = static_cast<std::uint32_t>(m_buffer_size);
            std::unique_ptr<ConfigurationClientProducer> reader(
                new ConfigurationClientProducer(m_owner, connection, size));
            std::unique_ptr<ConfigurationClientConsumer> writer(
                new ConfigurationClientConsumer(connection, size));
            auto* slot = new ClientConnection;
            slot->connection = connection;
            slot->reader = reader.release();
            slot->writer = writer.release();
            m_slots[i] = slot;
            return true;
        }
    }
    return false;
}

bool ClientConnectionTable::remove(ONX::TCPConnection* connection) {
    const int index = find(connection);
    if (index < 0) {
        return false;
    }
    ClientConnection* slot = m_slots[index];
    // The slot is nulled before its objects are deleted.
    m_slots[index] = nullptr;
    delete slot->reader;
    delete slot->writer;
    delete slot;
    return true;
}

int ClientConnectionTable::find(ONX::TCPConnection* connection) const {
    for (int i = 0; i < m_count; ++i) {
        if (m_slots[i] != nullptr && m_slots[i]->connection == connection) {
            return i;
        }
    }
    return -1;
}

int ClientConnectionTable::next(int index) const {
    for (int i = index + 1; i < m_count; ++i) {
        if (i >= 0 && m_slots[i] != nullptr) {
            return i;
        }
    }
    return -1;
}

// A countdown at 1 becomes 0 and returns true. At 0 it wraps to UINT32_MAX and returns false.
bool ClientConnectionTable::count_down(int index) {
    return --m_slots[index]->countdown == 0;
}

void ClientConnectionTable::set_countdown(int index, std::uint32_t value) {
    m_slots[index]->countdown = value;
}

std::uint32_t ClientConnectionTable::get_countdown(int index) const {
    return m_slots[index]->countdown;
}

// find and next return -1 when nothing is found, and this check turns that into false, so the
// overloads below need no check of their own. The index is stored in out so that copy_next can
// continue from it.
bool ClientConnectionTable::copy(int index, ClientConnection& out) const {
    if (index < 0 || index >= m_count || m_slots[index] == nullptr) {
        return false;
    }
    out = *m_slots[index];
    out.index = index;
    return true;
}

bool ClientConnectionTable::copy(ONX::TCPConnection* connection, ClientConnection& out) const {
    return copy(find(connection), out);
}

// Starting with out.index at -1 yields the first used slot. Once no used slot remains above the
// index, it returns false and leaves out unchanged.
bool ClientConnectionTable::copy_next(ClientConnection& out) const {
    return copy(next(out.index), out);
}

}  // namespace PLUV
