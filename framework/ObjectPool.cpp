/*
 * Implements the pool's allocation. Requests larger than an element, or every request when the
 * source is heap, go to the global operator new and delete. Other requests take the head of the
 * free list first; otherwise the next element is carved from the newest block, and a new block is
 * added when fewer than one element's bytes remain. Blocks are linked newest to oldest and freed
 * only by the destructor.
 */
#include "framework/ObjectPool.h"

#include <new>

#include "framework/MutexGuard.h"
#include "platform/SystemInfo.h"

namespace {

// Block header plus what the heap keeps for itself, so that a one-page
// block fits in one page.
constexpr std::size_t kBlockOverhead = 48;

}  // namespace

ObjectPool::ObjectPool(std::size_t class_size, Source source, std::size_t page_size)
    : m_free(nullptr),
      m_newest(nullptr),
      m_current(nullptr),
      m_block_count(0),
      m_page_size(page_size != 0 ? page_size : platform::SystemInfo::page_size()),
      m_element_size(class_size <= 8 ? 8 : (class_size + 7) & ~std::size_t{7}),
      m_source(source) {
    // Example: with 4096-byte pages and a 5000-byte element, the capacity starts at 4048 and grows
    // to 8144.
    m_block_capacity = m_page_size - kBlockOverhead;
    while (m_block_capacity < m_element_size) {
        m_block_capacity += m_page_size;
    }
    m_used = m_block_capacity;  // no block yet: the "current" one is full
}

ObjectPool::~ObjectPool() {
    Block* block = m_newest;
    while (block != nullptr) {
        Block* previous = block->previous;
        ::operator delete(block);
        block = previous;
    }
}

void* ObjectPool::allocate(std::size_t size) {
    if (from_heap(size)) {
        return ::operator new(size);
    }
    MutexGuard guard(m_lock);
    if (m_free != nullptr) {
        void* element = m_free;
        // The first word of a freed element holds the next free element, stored there by release.
        m_free = *static_cast<void**>(element);
        return element;
    }
    if (m_block_capacity - m_used < m_element_size) {
        // The header comes first and the data starts right after it (block + 1); if the allocation
        // throws, no member has been changed yet.
        auto* block = static_cast<Block*>(::operator new(sizeof(Block) + m_block_capacity));
        block->previous = m_newest;
        block->next = nullptr;
        if (m_newest != nullptr) {
            m_newest->next = block;
        }
        m_newest = block;
        m_current = reinterpret_cast<char*>(block + 1);
        m_used = 0;
        ++m_block_count;
    }
    void* element = m_current + m_used;
    m_used += m_element_size;
    return element;
}

void ObjectPool::release(void* p, std::size_t size) {
    if (from_heap(size)) {
        ::operator delete(p);
        return;
    }
    MutexGuard guard(m_lock);
    *static_cast<void**>(p) = m_free;
    m_free = p;
}

std::size_t ObjectPool::block_count() {
    MutexGuard guard(m_lock);
    return m_block_count;
}
