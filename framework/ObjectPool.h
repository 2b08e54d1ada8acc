#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/Mutex.h"

// Fixed-size memory elements for one class, so that objects created and
// destroyed all the time do not reach the heap each time. Released elements
// go on a free list and are handed out again, last released first; memory
// goes back to the heap only when the pool is destroyed. The pool takes its
// memory in blocks of whole pages (less 48 bytes of header and heap
// overhead), each holding at least one element.
//
// A pooled class declares its allocation operators as a pair and passes the
// size on both ways:
//     static void* operator new(std::size_t size) { return s_pool.allocate(size); }
//     static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }
// with one static pool per class, built with sizeof(Class). A request larger
// than the element (a derived class without a pool of its own) is served by
// the heap, and released to the heap again by its size. Elements are aligned
// to 8 bytes; a pooled class must not need more.
//
// Under the sanitizer build the default pool serves every request from the
// heap, so that the sanitizers see each object.
//
// allocate() and release() may be called from any thread. allocate() never
// returns null: a failed block allocation throws std::bad_alloc and leaves
// the pool as it was.
class ObjectPool {
public:
    enum class Source { pool, heap };
#if defined(KPX_SANITIZE)
    static constexpr Source kDefaultSource = Source::heap;
#else
    static constexpr Source kDefaultSource = Source::pool;
#endif

    // class_size: the size of the pooled class. page_size 0 means the
    // system's page size.
    explicit ObjectPool(std::size_t class_size, Source source = kDefaultSource,
                        std::size_t page_size = 0);
    ~ObjectPool();

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // One element for an object of the given size.
    void* allocate(std::size_t size);
    // Takes back what allocate(size) handed out; p is never null.
    void release(void* p, std::size_t size);

    // The class size raised to a multiple of 8.
    std::size_t element_size() const {
        return m_element_size;
    }
    // Usable bytes of a block.
    std::size_t block_capacity() const {
        return m_block_capacity;
    }
    // Blocks taken from the heap so far.
    std::size_t block_count();

private:
    struct Block {
        Block* previous;
        Block* next;
    };
    static_assert(sizeof(Block) == 16, "a block header is two pointers");

    bool from_heap(std::size_t size) const {
        return m_source == Source::heap || size > m_element_size;
    }

    void* m_free;     // first free element; each holds the next
    Block* m_newest;  // newest block, null before the first
    char* m_current;  // data area of the newest block
    std::size_t m_block_capacity;
    std::size_t m_block_count;
    std::size_t m_page_size;
    std::size_t m_used;  // bytes of the newest block handed out
    std::size_t m_element_size;
    Source m_source;
    ONX::Mutex m_lock;
};
