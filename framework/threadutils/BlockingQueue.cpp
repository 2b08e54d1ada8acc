/*
 * Implements the bounded pointer queue with a spin lock guarding the deque and the waiter counts,
 * and two semaphores for sleeping: producers wait on space_semaphore, consumers on item_semaphore.
 * A side that finds a waiter counted decrements that count under the lock, then posts once after
 * releasing it, so each post answers one counted waiter.
 */
#include "framework/threadutils/BlockingQueue.h"

#include "framework/threadutils/Exception.h"

namespace threadUtilsNs {

BlockingQueue* create_queue(uint32_t maximum) {
    if (maximum == 0) {
        throw Exception("create_queue, invalid max size", static_cast<int32_t>(maximum));
    }
    return new BlockingQueue(maximum);
}

void destroy_queue(BlockingQueue* queue) {
    delete queue;
}

void put_queue(BlockingQueue* queue, void* item) {
    queue->lock.lock();
    // This loops because a woken producer must check the size again; another producer may have
    // filled the queue first.
    while (queue->items.size() >= queue->maximum) {
        ++queue->waiting_producers;
        queue->lock.unlock();
        get_semaphore(&queue->space_semaphore, kInfinite);
        queue->lock.lock();
    }
    bool signal = false;
    if (queue->waiting_consumers > 0) {
        --queue->waiting_consumers;
        signal = true;
    }
    queue->items.push_back(item);
    queue->lock.unlock();
    if (signal) {
        release_semaphore(&queue->item_semaphore);
    }
}

void* get_queue(BlockingQueue* queue, uint32_t timeout_ms) {
    queue->lock.lock();
    while (queue->items.empty()) {
        ++queue->waiting_consumers;
        queue->lock.unlock();
        if (!get_semaphore(&queue->item_semaphore, timeout_ms)) {
            return nullptr;
        }
        queue->lock.lock();
    }
    void* item = queue->items.front();
    queue->items.pop_front();
    bool signal = false;
    // With maximum 9 the mark is 6, so a waiting producer is posted only once a take leaves 6 or
    // fewer items.
    if (queue->waiting_producers > 0 && queue->items.size() <= queue->low_water_mark) {
        --queue->waiting_producers;
        signal = true;
    }
    queue->lock.unlock();
    if (signal) {
        release_semaphore(&queue->space_semaphore);
    }
    return item;
}

uint32_t queue_size(BlockingQueue* queue) {
    queue->lock.lock();
    uint32_t size = static_cast<uint32_t>(queue->items.size());
    queue->lock.unlock();
    return size;
}

}  // namespace threadUtilsNs
