#pragma once

// Instructions that fault, for the fault translation tests. Each is kept out
// of line and away from the sanitizers' own checks, so that the processor
// really executes the faulting instruction.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cfenv>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#if defined(__clang__)
#define KPX_FAULTING __attribute__((noinline, optnone, no_sanitize("address", "undefined")))
#else
// noipa: the call must stay even though its result looks unused.
#define KPX_FAULTING __attribute__((noipa, no_sanitize("address", "undefined")))
#endif

namespace faults {

KPX_FAULTING inline int read_null() {
    int* volatile p = nullptr;
    return *p;
}

KPX_FAULTING inline int divide(int a, int b) {
    return a / b;
}

inline int divide_by_zero() {
    volatile int a = 7;
    volatile int b = 0;
    return divide(a, b);
}

inline int divide_overflow() {
    volatile int a = INT_MIN;
    volatile int b = -1;
    return divide(a, b);
}

KPX_FAULTING inline void illegal_instruction() {
    __builtin_trap();
}

KPX_FAULTING inline double float_divide(double a, double b) {
    return a / b;
}

// Floating-point traps are on only inside the scope.
class FloatTraps {
public:
    explicit FloatTraps(int excepts) : m_excepts(excepts) {
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(excepts);
    }
    ~FloatTraps() {
        fedisableexcept(m_excepts);
        std::feclearexcept(FE_ALL_EXCEPT);
    }

private:
    int m_excepts;
};

inline double float_divide_by_zero() {
    FloatTraps traps(FE_DIVBYZERO);
    volatile double a = 1.0;
    volatile double b = 0.0;
    return float_divide(a, b);
}

inline double float_invalid() {
    FloatTraps traps(FE_INVALID);
    volatile double a = 0.0;
    volatile double b = 0.0;
    return float_divide(a, b);
}

// A page that may be read but not written.
class ReadOnlyPage {
public:
    ReadOnlyPage()
        : m_size(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          m_page(mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        if (m_page == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
    }
    ~ReadOnlyPage() { munmap(m_page, m_size); }
    void* address() const { return m_page; }

private:
    std::size_t m_size;
    void* m_page;
};

KPX_FAULTING inline void write_byte(void* address) {
    *static_cast<volatile char*>(address) = 1;
}

// The second page of a mapping of a one-byte file: reading it is a bus error.
class PastEndOfFile {
public:
    PastEndOfFile() : m_size(2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        char name[] = "/tmp/kpx_fault_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        unlink(name);
        if (write(fd, "x", 1) != 1) {
            close(fd);
            throw std::runtime_error("write failed");
        }
        m_map = mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (m_map == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
    }
    ~PastEndOfFile() { munmap(m_map, m_size); }
    const void* second_page() const { return static_cast<const char*>(m_map) + m_size / 2; }

private:
    std::size_t m_size;
    void* m_map;
};

KPX_FAULTING inline int read_byte(const void* address) {
    return *static_cast<const volatile char*>(address);
}

// Recurses until the stack runs out.
KPX_FAULTING inline int recurse(int depth) {
    static volatile int limit = INT_MAX;
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (depth < limit) {
        return recurse(depth + 1) + pad[0];
    }
    return pad[0];
}

}  // namespace faults
