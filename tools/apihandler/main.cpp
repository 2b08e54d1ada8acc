// A stand-in handler for trying the API server by hand:
//
//   kpx_fake_handler [--quiet] [--fields N] HOST PORT NAME [VERSION] [KEY...]
//
// Connects, heartbeats every second, registers its name as a service,
// answers record retrievals for the keys given (each record holds N 32-bit
// fields, numbers 1 to N, default 1, each with the key's length) and every
// other request from its script, prints what it gets (not with --quiet, for
// load runs) and runs the commands
// of a piped standard input (HandlerCommands.h). Ends on the server's
// disconnect notice, "quit" or the end of piped input (0), or when the
// server goes away (1).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/apihandler/FakeHandler.h"
#include "tools/apihandler/HandlerCommands.h"

namespace {

bool parse_version(const char* text, KPXAPI::MsgVer* version) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255) {
        return false;
    }
    *version = KPXAPI::MsgVer(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                              static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* const program = argv[0];
    bool quiet = false;
    if (argc > 1 && std::strcmp(argv[1], "--quiet") == 0) {
        quiet = true;
        --argc;
        ++argv;
    }
    long field_count = 1;
    if (argc > 2 && std::strcmp(argv[1], "--fields") == 0) {
        char* end = nullptr;
        field_count = std::strtol(argv[2], &end, 10);
        // Field numbers are 16-bit and start at 1.
        if (*argv[2] == '\0' || *end != '\0' || field_count < 1 || field_count > 32767) {
            std::fprintf(stderr, "bad field count: %s\n", argv[2]);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s [--quiet] [--fields N] HOST PORT NAME [VERSION] [KEY...]\n",
                     program);
        return 2;
    }
    const long port = std::strtol(argv[2], nullptr, 10);
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "bad port: %s\n", argv[2]);
        return 2;
    }
    KPXAPI::MsgVer version = KPXAPI::CURRENT_MSG_VER;
    int first_key = 4;
    if (argc > 4 && parse_version(argv[4], &version)) {
        first_key = 5;
    }
    apihandler::FakeHandler handler(argv[3], version);
    for (int i = first_key; i < argc; ++i) {
        apihandler::FakeHandler::Record record;
        const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(argv[i]));
        for (long number = 1; number <= field_count; ++number) {
            KPXAPI::t_dbe_global_field field;
            field.field_number = static_cast<std::int16_t>(number);
            field.hvn_type = 3;
            field.size = 4;
            std::memcpy(field.value, &length, sizeof length);
            record.fields.push_back(field);
        }
        handler.add_record(argv[i], record);
    }
    const int rc = handler.connect(argv[1], static_cast<std::uint16_t>(port));
    if (rc != 0) {
        std::fprintf(stderr, "connect failed: %s\n", std::strerror(rc));
        return 1;
    }
    handler.heartbeat();
    handler.register_services(1, {handler.name()});
    return apihandler::HandlerCommands(handler, quiet).run();
}
