/*
 * Runs libcurl transfers for requests and keeps the process-wide state they share: a request table
 * whose slot index is each request's id, a map of sessions keyed by their handle, the completion
 * queue, and the logging and speed settings. urllib_dispatch enters a request in the table and
 * runs urllib_request_thread on the caller's thread or on a detached thread. That thread goes
 * through prepare, urllib_perform and finish, then removes the request from the table and deletes
 * it. urllib_perform either borrows a session's handle under its lock or makes a one-off handle.
 * The libcurl callbacks receive the id instead of a pointer and look the request up in the table
 * on each call.
 */
#include "framework/urllib/urllib.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "framework/threadutils/BlockingQueue.h"
#include "framework/threadutils/ScopedMutex.h"
#include "framework/urllib/BuffRequestClass.h"
#include "framework/urllib/FileRequestClass.h"
#include "framework/urllib/Internal.h"
#include "framework/urllib/MsgRequestClass.h"
#include "framework/urllib/SessionClass.h"
#include "platform/Thread.h"

namespace URLLIB {

namespace {

using threadUtilsNs::ScopedMutex;

const uint32_t kQueueCapacity = 1000;
// vsnprintf cuts longer log lines to this many characters; the buffer has one more byte for the
// terminator.
const size_t kMaxLogLine = 4096;

// The process-wide state. Made on first use and kept until the process ends:
// request threads that nobody joins may still use it while the process exits.
struct Library {
    Library() {
        // Once per process, before any handle is made.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // table_insert never grows the table past kMaxRequests, so with this reserve push_back
        // never reallocates.
        slots.reserve(kMaxRequests);
        queue = threadUtilsNs::create_queue(kQueueCapacity);
    }

    // Guards slots. It is recursive because urllib_progress_callback and urllib_get_progress hold
    // it while table_get locks it again.
    threadUtilsNs::RecursiveMutex table_lock;
    std::vector<RequestClass*> slots;  // the request table; nullptr for an empty slot

    threadUtilsNs::RecursiveMutex sessions_lock;
    std::map<SessionId, std::shared_ptr<SessionClass>> sessions;

    threadUtilsNs::BlockingQueue* queue;  // completion messages

    // These settings are atomics, so any thread reads or changes them without a lock;
    // set_common_options reads the speed limits anew for each transfer.
    std::atomic<LoggerClass*> logger{nullptr};
    std::atomic<int> threshold{3};
    std::atomic<long> low_speed_limit{1};
    std::atomic<long> low_speed_time{60};
};

// A function-local static is initialised once even when threads race on the first call. It is
// never deleted, so no destructor runs at exit.
Library& library() {
    static Library* instance = new Library;
    return *instance;
}

// The latest failure of the calling thread. A waited-for request runs on its
// caller's thread, so its caller sees its own transfer's result here.
thread_local int32_t t_last_result = 0;
// Filled from a failed transfer's error buffer with its password masked, and cleared when the
// thread starts its next transfer.
thread_local std::string t_error_text;

// The id travels through libcurl's void* user-data arguments. Ids stay below kMaxRequests, so the
// round trip through intptr_t gives the same id back.
void* id_as_data(int32_t id) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(id));
}
int32_t id_of_data(void* data) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

// The C-style cast lets one template take the long, pointer and callback values that set_option_on
// is given.
template <typename T>
long as_long(T value) {
    return (long)value;  // for the trace line only
}

// Sets one option on a handle; a refusal is the calling thread's last error.
template <typename T>
bool set_option_on(CURL* handle, SessionId session, CURLoption option, T value) {
    urllib_log(1, "urllib: set_option ses:%p opt:%d par:%ld", session, static_cast<int>(option),
               as_long(value));
    CURLcode rc = curl_easy_setopt(handle, option, value);
    if (rc != CURLE_OK) {
        t_last_result = rc;
        urllib_log(3, "urllib: setopt failed (%d) - %s - %s", static_cast<int>(rc),
                   t_error_text.c_str(), urllib_result_name(rc));
        return false;
    }
    return true;
}

// Hands out a shared_ptr copy, so the SessionClass stays alive for its holder even after
// urllib_close_session has erased it from the map.
std::shared_ptr<SessionClass> find_session(SessionId session) {
    Library& lib = library();
    ScopedMutex guard(&lib.sessions_lock);
    auto it = lib.sessions.find(session);
    return it == lib.sessions.end() ? nullptr : it->second;
}

// Runs fn(handle) on the session's handle under its lock; false when the
// session is unknown or closed.
template <typename Fn>
bool with_session(SessionId session, Fn fn) {
    // The map lock is released before the session lock is taken, so a close that is waiting for a
    // transfer never blocks lookups of other sessions.
    std::shared_ptr<SessionClass> found = find_session(session);
    if (found != nullptr) {
        ScopedMutex guard(found->lock());
        // Checked under the session lock because urllib_close_session may have closed the handle
        // between the lookup and this lock.
        if (found->handle() != nullptr) {
            return fn(found->handle());
        }
    }
    t_last_result = CURLE_BAD_FUNCTION_ARGUMENT;
    urllib_log(3, "urllib: couldn't find session class for use");
    return false;
}

// Out-of-range ids, negative ones among them, give nullptr, and so does an empty slot.
RequestClass* table_get(int32_t id) {
    Library& lib = library();
    ScopedMutex guard(&lib.table_lock);
    if (id < 0 || static_cast<size_t>(id) >= lib.slots.size()) {
        return nullptr;
    }
    return lib.slots[static_cast<size_t>(id)];
}

// The lowest empty slot, else a new one while the table has fewer than
// kMaxRequests; -1 when it is full.
int32_t table_insert(RequestClass* request) {
    Library& lib = library();
    ScopedMutex guard(&lib.table_lock);
    // Freed ids are reused first, lowest first: with slots [A, null, C] the new request gets id 1.
    for (size_t i = 0; i < lib.slots.size(); ++i) {
        if (lib.slots[i] == nullptr) {
            lib.slots[i] = request;
            return static_cast<int32_t>(i);
        }
    }
    if (lib.slots.size() >= static_cast<size_t>(kMaxRequests)) {
        return -1;
    }
    lib.slots.push_back(request);
    return static_cast<int32_t>(lib.slots.size() - 1);
}

// Only ids that table_insert returned reach this function.
void table_remove(int32_t id) {
    Library& lib = library();
    ScopedMutex guard(&lib.table_lock);
    lib.slots[static_cast<size_t>(id)] = nullptr;
}

// Holds table_lock while the request is used. urllib_request_thread deletes a request only after
// table_remove, which needs this lock, so the request cannot be freed here. Returning 0 lets the
// transfer go on.
int urllib_progress_callback(void* id, curl_off_t download_total, curl_off_t download_now,
                             curl_off_t upload_total, curl_off_t upload_now) {
    Library& lib = library();
    ScopedMutex guard(&lib.table_lock);
    RequestClass* request = table_get(id_of_data(id));
    if (request != nullptr) {
        // Uploads report libcurl's upload counters and downloads its download counters, so
        // get_progress always shows the request's own direction.
        if (request->is_upload()) {
            request->set_progress(static_cast<double>(upload_total),
                                  static_cast<double>(upload_now));
        } else {
            request->set_progress(static_cast<double>(download_total),
                                  static_cast<double>(download_now));
        }
    }
    return 0;
}

// Installed only when the threshold is 1, the only level at which these level-1 lines get past
// urllib_log.
int urllib_debug_callback(CURL*, curl_infotype kind, char* data, size_t size, void*) {
    switch (kind) {
        case CURLINFO_TEXT:
            if (size > 0) {
                // The final byte is left out, so the line end of libcurl's text is not logged.
                urllib_log(1, "urllib: %.*s", static_cast<int>(size - 1), data);
            }
            break;
        case CURLINFO_HEADER_IN:
            urllib_log(1, "urllib: rx header");
            break;
        case CURLINFO_HEADER_OUT:
            urllib_log(1, "urllib: tx header");
            break;
        case CURLINFO_DATA_IN:
            urllib_log(1, "urllib: rx data");
            break;
        case CURLINFO_DATA_OUT:
            urllib_log(1, "urllin: tx data");
            break;
        default:
            break;
    }
    return 0;
}

bool set_common_options(CURL* handle, SessionId session, RequestClass* request) {
    Library& lib = library();
    if (lib.threshold.load() == 1) {
        if (!set_option_on(handle, session, CURLOPT_VERBOSE, 1L) ||
            !set_option_on(handle, session, CURLOPT_DEBUGFUNCTION, urllib_debug_callback)) {
            return false;
        }
    }
    // The buffer belongs to the request, so texts of transfers failing on several threads do not
    // mix.
    if (!set_option_on(handle, session, CURLOPT_ERRORBUFFER, request->error_buffer())) {
        return false;
    }
    // Emptied after it is installed, so a failure that writes no text leaves an empty string and
    // not leftovers.
    request->error_buffer()[0] = '\0';
    // NOPROGRESS 0 is what makes libcurl call the XFERINFOFUNCTION.
    return set_option_on(handle, session, CURLOPT_WRITEFUNCTION, urllib_write_callback) &&
           set_option_on(handle, session, CURLOPT_READFUNCTION, urllib_read_callback) &&
           set_option_on(handle, session, CURLOPT_LOW_SPEED_LIMIT, lib.low_speed_limit.load()) &&
           set_option_on(handle, session, CURLOPT_LOW_SPEED_TIME, lib.low_speed_time.load()) &&
           set_option_on(handle, session, CURLOPT_NOPROGRESS, 0L) &&
           set_option_on(handle, session, CURLOPT_XFERINFOFUNCTION, urllib_progress_callback) &&
           // An HTTP error status is a failed download, not an error page.
           set_option_on(handle, session, CURLOPT_FAILONERROR, 1L);
}

// One transfer on a handle.
bool transfer(CURL* handle, SessionId session, RequestClass* request) {
    // Cleared so that a text left by an earlier failure is not reported for this transfer.
    t_error_text.clear();
    // All three callbacks get the table id, which they look up again on each call.
    void* id = id_as_data(request->id());
    if (!set_common_options(handle, session, request) ||
        !set_option_on(handle, session, CURLOPT_XFERINFODATA, id) ||
        !set_option_on(handle, session, CURLOPT_WRITEDATA, id) ||
        !set_option_on(handle, session, CURLOPT_READDATA, id) ||
        !set_option_on(handle, session, CURLOPT_URL, request->url().c_str())) {
        return false;
    }
    urllib_log(2, "urllib: performing request %s", url_without_password(request->url()).c_str());
    CURLcode rc = curl_easy_perform(handle);
    if (rc == CURLE_OK) {
        return true;
    }
    // A download whose every announced byte has arrived and been stored is
    // complete whatever libcurl says afterwards.
    double total = 0, now = 0;
    // Example: total 500 and now 500 count as done whatever rc says. A total of 0 (size never
    // announced) does not, and neither does a write that write_data refused.
    if (!request->is_upload() && !request->store_failed() && request->get_progress(&total, &now) &&
        now == total && total != 0) {
        return true;
    }
    t_last_result = rc;
    // libcurl's text may quote the URL, so its password is masked before the text is kept or
    // logged.
    t_error_text = hide_password(request->error_buffer(), request->url());
    urllib_log(4, "urllib: curl_easy_perform() failed (%d) - %s - %s", static_cast<int>(rc),
               t_error_text.c_str(), urllib_result_name(rc));
    return false;
}

bool urllib_perform(RequestClass* request) {
    if (request->has_session()) {
        // The session's handle keeps the options set on it through urllib_set_option, and the
        // session lock held by with_session keeps other transfers off it until this one ends.
        return with_session(request->session(), [request](CURL* handle) {
            bool ok = transfer(handle, request->session(), request);
            // The error area belongs to the request, which is about to go;
            // the handle may still write errors while it closes.
            curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
            return ok;
        });
    }
    // Makes sure curl_global_init has run before the first handle is made.
    library();
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        t_last_result = CURLE_FAILED_INIT;
        urllib_log(4, "urllib: curl_easy_perform() failed (%d) - %s - %s", CURLE_FAILED_INIT, "",
                   urllib_result_name(CURLE_FAILED_INIT));
        return false;
    }
    // A one-off handle stands as its own session id in the trace lines.
    bool ok = transfer(handle, handle, request);
    curl_easy_cleanup(handle);
    return ok;
}

int32_t urllib_request_thread(int32_t id) {
    RequestClass* request = table_get(id);
    bool ok;
    try {
        // report is true, so a failure is logged and, for a request that was not waited for, a
        // failure message is posted.
        ok = urllib_run_request(request, true);
    } catch (...) {
        // Out of memory or the like: a failure like any other.
        ok = false;
    }
    // Removal comes before delete, so a callback or progress query that finds the id under
    // table_lock never sees a freed request.
    table_remove(id);
    delete request;
    // The caller of a waited request gets its id on success and kRequestFailed on failure.
    return ok ? id : kRequestFailed;
}

void request_thread_main(void* id) {
    urllib_request_thread(id_of_data(id));
}

}  // namespace

// Giving libcurl fewer bytes than it passed makes it abort the transfer with a write error.
// mark_store_failed records this, so transfer() does not take the aborted download for a complete
// one.
size_t urllib_write_callback(char* data, size_t size, size_t count, void* id) {
    RequestClass* request = table_get(id_of_data(id));
    if (request == nullptr) {
        urllib_log(3, "urllib: received write to unknown id (%d)", id_of_data(id));
        return 0;
    }
    const size_t length = size * count;
    urllib_log(1, "urllib: write on id %d of %d bytes", id_of_data(id), static_cast<int>(length));
    size_t taken = request->write_data(data, length);
    if (taken != length) {
        request->mark_store_failed();
    }
    return taken;
}

// The return value is the number of bytes placed in the buffer; an unknown id returns 0, which
// ends the upload.
size_t urllib_read_callback(char* buffer, size_t size, size_t count, void* id) {
    RequestClass* request = table_get(id_of_data(id));
    if (request == nullptr) {
        urllib_log(3, "urllib: received read to unknown id (%d)", id_of_data(id));
        return 0;
    }
    const size_t capacity = size * count;
    urllib_log(1, "urllib: read on id %d of %d bytes", id_of_data(id), static_cast<int>(capacity));
    return request->read_data(buffer, capacity);
}

void urllib_log(int level, const char* format, ...) {
    Library& lib = library();
    LoggerClass* logger = lib.logger.load();
    // Returns before formatting, so with no logger or a level below the threshold no formatting is
    // done.
    if (logger == nullptr || level < lib.threshold.load()) {
        return;
    }
    char text[kMaxLogLine + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logger->log(text, level);
}

// Takes ownership of the request: every failure path here deletes it, and after a successful
// dispatch urllib_request_thread deletes it.
int32_t urllib_dispatch(RequestClass* request, bool wait) {
    int32_t id = table_insert(request);
    if (id < 0) {
        delete request;
        return kRequestFailed;
    }
    request->set_id(id);
    if (wait) {
        // Runs on the caller's thread and returns its id or kRequestFailed.
        return urllib_request_thread(id);
    }
    platform::Thread thread;
    if (thread.start(request_thread_main, id_as_data(id)) != 0) {
        // The request never ran, so its slot is freed before the request is deleted.
        table_remove(id);
        delete request;
        return kRequestFailed;
    }
    // Detached, so nobody joins it; the thread deletes its own request and only the completion
    // queue carries its result.
    thread.detach();
    return id;
}

// prepare, perform and finish run in that order, and each runs only after the previous one has
// succeeded. With report false a failure is only returned.
bool urllib_run_request(RequestClass* request, bool report) {
    bool ok = request->prepare();
    if (ok) {
        ok = urllib_perform(request);
    }
    if (ok) {
        ok = request->finish();
    }
    if (ok) {
        urllib_log(2, "urllib: request id %d completed successfully (%d bytes)", request->id(),
                   static_cast<int>(request->byte_count()));
    } else if (report) {
        urllib_log(2, "urllib: request id %d failed", request->id());
        // A waited request returns its result to the caller; only a request running on its own
        // thread gets a failure message on the queue.
        if (!request->wait()) {
            urllib_post_message(new Message(kTypeFailure, request->id()));
        }
    }
    return ok;
}

SessionId urllib_create_session() {
    Library& lib = library();
    // The handle pointer itself is the session id, unique while the handle lives.
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        return nullptr;
    }
    {
        ScopedMutex guard(&lib.sessions_lock);
        lib.sessions[handle] = std::make_shared<SessionClass>(handle);
    }
    urllib_log(1, "urllib: created session %p", handle);
    return handle;
}

void urllib_close_session(SessionId session) {
    Library& lib = library();
    std::shared_ptr<SessionClass> found;
    {
        ScopedMutex guard(&lib.sessions_lock);
        auto it = lib.sessions.find(session);
        if (it != lib.sessions.end()) {
            found = it->second;
            // Erased first so that new lookups fail, while threads already holding the shared_ptr
            // keep the object alive.
            lib.sessions.erase(it);
        }
    }
    if (found == nullptr) {
        urllib_log(3, "urllib: couldn't find session class to delete");
        return;
    }
    {
        // Waits for a transfer running on the session.
        ScopedMutex guard(found->lock());
        // The session lock is held here, so this waits for a transfer running through
        // with_session, and that transfer keeps its handle until it ends.
        found->close();
    }
    urllib_log(1, "urllib: closed session %p", session);
}

bool urllib_set_option(SessionId session, CURLoption option, long value) {
    return with_session(
        session, [&](CURL* handle) { return set_option_on(handle, session, option, value); });
}

// Gives int arguments, the literal 0 among them, an exact match instead of a choice between the
// long and the pointer overload.
bool urllib_set_option(SessionId session, CURLoption option, int value) {
    return urllib_set_option(session, option, static_cast<long>(value));
}

bool urllib_set_option(SessionId session, CURLoption option, const void* value) {
    return with_session(
        session, [&](CURL* handle) { return set_option_on(handle, session, option, value); });
}

int32_t urllib_get_to_buffer(const std::string& url, char* buffer, size_t capacity,
                             uint64_t* byte_count, bool wait, SessionId* session) {
    return start_request<BuffRequestClass>(wait, url, buffer, capacity, byte_count, wait, session);
}

// false as the first argument: a message request is never waited for.
int32_t urllib_get_to_message(const std::string& url, SessionId* session) {
    return start_request<MsgRequestClass>(false, url, session);
}

int32_t urllib_get_to_file(const std::string& url, const std::string& local_path, bool wait,
                           SessionId* session) {
    return start_request<FileRequestClass>(wait, url, local_path, wait, session);
}

bool urllib_get_progress(int32_t id, double* total, double* now) {
    Library& lib = library();
    // Held so the request cannot be removed and deleted while its progress is read.
    ScopedMutex guard(&lib.table_lock);
    RequestClass* request = table_get(id);
    return request != nullptr && request->get_progress(total, now);
}

void urllib_get_message(MessagePtr* message) {
    void* item = threadUtilsNs::get_queue(library().queue, threadUtilsNs::kInfinite);
    // Blocks until a message arrives; the MessagePtr then owns it.
    message->reset(static_cast<Message*>(item));
}

void urllib_post_message(Message* message) {
    threadUtilsNs::put_queue(library().queue, message);
}

void urllib_set_logger(LoggerClass* logger) {
    library().logger.store(logger);
}

int urllib_set_log_level(int level) {
    return library().threshold.exchange(level);
}

void urllib_set_low_speed(long limit, long time) {
    Library& lib = library();
    lib.low_speed_limit.store(limit == 0 ? 1 : limit);
    lib.low_speed_time.store(time == 0 ? 1 : time);
}

// Set_option failures and failed handle creation leave no text, so for them the result code's name
// is used.
std::string urllib_error_text() {
    if (!t_error_text.empty()) {
        return t_error_text;
    }
    if (t_last_result < 0 || t_last_result >= 84) {
        return "unknown libcurl error";
    }
    return urllib_result_name(t_last_result);
}

int32_t urllib_last_error() {
    return t_last_result;
}

}  // namespace URLLIB
