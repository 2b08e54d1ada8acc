#pragma once

#include <cstdint>
#include <deque>

#include "framework/threadutils/Semaphore.h"
#include "framework/threadutils/SpinLock.h"

namespace threadUtilsNs {

// A bounded first-in first-out queue of pointers for any number of producer
// and consumer threads. It does not own what the pointers point to, and a
// queue meant for get_queue's time-out holds no null items.
//
// A producer blocked on a full queue is woken only when consumers have
// brought it down to the low-water mark (two thirds of the maximum), so a
// full queue does not wake its producers on every take.
struct BlockingQueue {
    BlockingQueue(uint32_t max)
        : waiting_producers(0), maximum(max), low_water_mark(max * 2 / 3), waiting_consumers(0) {}

    uint32_t waiting_producers;
    uint32_t maximum;
    uint32_t low_water_mark;
    SpinLock lock;  // guards the counts and the items; never held while waiting
    Semaphore item_semaphore;
    Semaphore space_semaphore;
    std::deque<void*> items;  // oldest at the front
    uint32_t waiting_consumers;
};

// Throws Exception "create_queue, invalid max size" (code: the maximum) when
// the maximum is 0.
BlockingQueue* create_queue(uint32_t maximum);

// Frees the queue; the items still in it are not freed.
void destroy_queue(BlockingQueue* queue);

// Appends an item, waiting without limit while the queue is full. Throws as
// get_semaphore when a wait fails.
void put_queue(BlockingQueue* queue, void* item);

// Takes the oldest item, waiting at most timeout_ms (afresh after every
// wake-up that finds the queue empty). Returns nullptr on time-out. Throws
// as get_semaphore when a wait fails.
void* get_queue(BlockingQueue* queue, uint32_t timeout_ms = kInfinite);

// The number of items.
uint32_t queue_size(BlockingQueue* queue);

}  // namespace threadUtilsNs
