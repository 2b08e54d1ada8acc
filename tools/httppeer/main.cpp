// A fake web service as a program, for tests that drive the whole server:
//
//   kpx_fake_ws ADDRESS [PORT]
//
// Listens on ADDRESS:PORT (0 or none: a free port), prints "port <n>" (or
// "error <text>" and exits 1), answers every request "200 OK" with an empty
// body and prints each one as a line:
//
//   request <connection> <method> <path> <SOAPAction or -> <body>
//
// with '\\', CR and LF in the body escaped as \\, \r and \n. Ends when its
// standard input closes, so it never outlives the test that started it.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/httppeer/FakeWebService.h"

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string header(const httppeer::Request& request, const char* name) {
    for (const auto& h : request.headers) {
        if (h.first.size() == std::string(name).size() &&
            std::equal(h.first.begin(), h.first.end(), name,
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return h.second.empty() ? "-" : h.second;
        }
    }
    return "-";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s ADDRESS [PORT]\n", argv[0]);
        return 2;
    }
    const long port = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (port < 0 || port > 65535) {
        std::printf("error bad port %s\n", argv[2]);
        return 1;
    }
    httppeer::FakeWebService service(argv[1], static_cast<std::uint16_t>(port));
    if (service.port() == 0) {
        std::printf("error cannot bind %s:%ld\n", argv[1], port);
        std::fflush(stdout);
        std::_Exit(1);
    }
    std::printf("port %u\n", static_cast<unsigned>(service.port()));
    std::fflush(stdout);

    std::thread printer([&service] {
        std::size_t seen = 0;
        for (;;) {
            if (!service.wait_for_requests(seen + 1)) {
                continue;
            }
            const auto requests = service.requests();
            for (; seen < requests.size(); ++seen) {
                const httppeer::Request& r = requests[seen];
                std::printf("request %d %s %s %s %s\n", r.connection, r.method.c_str(),
                            r.path.c_str(), header(r, "SOAPAction").c_str(),
                            escaped(r.body).c_str());
            }
            std::fflush(stdout);
        }
    });
    printer.detach();
    // Blocks until the test closes our standard input (or dies).
    while (std::getchar() != EOF) {
    }
    std::fflush(stdout);
    std::_Exit(0);
}
