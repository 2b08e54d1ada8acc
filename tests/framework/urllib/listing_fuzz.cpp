// Feeds arbitrary server replies to the listing readers: they must neither
// crash nor read outside the reply, and every entry they give must be sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "framework/urllib/FtpListing.h"

using namespace URLLIB;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    FileDate now;
    now.year = 2024;
    now.month = 2;
    now.day = 29;
    now.hour = 23;
    now.minute = 59;
    ListEntry* chain = nullptr;
    int count = -1;
    bool ok = parse_ftp_list(text, size, &chain, &count, now);
    int seen = 0;
    for (ListEntry* e = chain; e != nullptr; e = e->next) {
        ++seen;
        if (e->name.empty() || e->size < 0 || e->type < kEntryFile || e->type > kEntryLink) {
            abort();
        }
    }
    if ((!ok && chain != nullptr) || seen != count) {
        abort();
    }
    urllib_free_listing(chain);

    parse_ftp_nlst(text, size, &chain, &count);
    seen = 0;
    for (ListEntry* e = chain; e != nullptr; e = e->next) {
        ++seen;
        if (e->name.empty() || e->type != kEntryNameOnly) {
            abort();
        }
    }
    if (seen != count) {
        abort();
    }
    urllib_free_listing(chain);
    return 0;
}
