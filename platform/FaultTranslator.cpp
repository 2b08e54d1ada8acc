#include "platform/FaultTranslator.h"

#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <mutex>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Handlers in force before ours; used for threads that translate nothing.
struct sigaction g_previous[NSIG];

// Code ranges of the main program, read once when the handlers go in. Only
// faults inside them are translated.
struct CodeRange {
    std::uintptr_t begin;
    std::uintptr_t end;
};
constexpr int kMaxRanges = 8;
CodeRange g_ranges[kMaxRanges];
int g_range_count = 0;

// Per-thread state read by the signal handler. Plain data with the
// initial-exec model, so the handler reaches it without calling anything.
struct ThreadState {
    FaultTranslator::Translator translator;
    bool translating;
    std::uintptr_t stack_low;  // lowest usable address of the thread's stack
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadState t_state = {nullptr, false, 0};

// Room below the stack where a fault counts as a stack overflow: the guard
// area of a thread, or the gap below the main thread's stack limit.
constexpr std::uintptr_t kOverflowSlack = 1u << 20;

// The alternate signal stack that this code gave a thread; taken down when
// the thread ends.
class AltStack {
public:
    ~AltStack() {
        if (m_base == nullptr) {
            return;
        }
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_stack) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(m_base, m_size);
    }

    void ensure() {
        if (m_base != nullptr) {
            return;
        }
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
            return;  // the thread has one already (sanitizers make their own)
        }
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t usable = 64 * 1024;
        void* base = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED) {
            return;  // faults are still translated; an overflow just kills
        }
        mprotect(base, page, PROT_NONE);  // guard below the stack
        stack_t alt{};
        alt.ss_sp = static_cast<char*>(base) + page;
        alt.ss_size = usable;
        if (sigaltstack(&alt, nullptr) != 0) {
            munmap(base, usable + page);
            return;
        }
        m_base = base;
        m_size = usable + page;
        m_stack = alt.ss_sp;
    }

private:
    void* m_base = nullptr;
    std::size_t m_size = 0;
    void* m_stack = nullptr;
};
thread_local AltStack t_alt_stack;

std::uint32_t code_of(int signo, int si_code) {
    switch (signo) {
        case SIGSEGV:
            return FaultTranslator::kAccessViolation;
        case SIGBUS:
            return si_code == BUS_ADRALN ? FaultTranslator::kDataMisalignment
                                         : FaultTranslator::kInPageError;
        case SIGILL:
            return (si_code == ILL_PRVOPC || si_code == ILL_PRVREG)
                       ? FaultTranslator::kPrivilegedInstruction
                       : FaultTranslator::kIllegalInstruction;
        case SIGFPE:
            switch (si_code) {
                case FPE_INTDIV:
                    return FaultTranslator::kIntegerDivideByZero;
                case FPE_INTOVF:
                    return FaultTranslator::kIntegerOverflow;
                case FPE_FLTDIV:
                    return FaultTranslator::kFloatDivideByZero;
                case FPE_FLTOVF:
                    return FaultTranslator::kFloatOverflow;
                case FPE_FLTUND:
                    return FaultTranslator::kFloatUnderflow;
                case FPE_FLTRES:
                    return FaultTranslator::kFloatInexactResult;
                case FPE_FLTINV:
                    return FaultTranslator::kFloatInvalidOperation;
                case FPE_FLTSUB:
                    return FaultTranslator::kArrayBoundsExceeded;
                default:
                    return FaultTranslator::kUnknown;
            }
        default:
            return FaultTranslator::kUnknown;
    }
}

std::uintptr_t instruction_of(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;  // unknown machine: nothing counts as the program's own code
#endif
}

std::uintptr_t stack_pointer_of(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)uc;
    return ~std::uintptr_t{0};
#endif
}

bool in_program_code(std::uintptr_t pc) {
    for (int i = 0; i < g_range_count; ++i) {
        if (pc >= g_ranges[i].begin && pc < g_ranges[i].end) {
            return true;
        }
    }
    return false;
}

bool is_stack_overflow(int signo, std::uintptr_t address, std::uintptr_t sp) {
    const std::uintptr_t low = t_state.stack_low;
    if (signo != SIGSEGV || low == 0) {
        return false;
    }
    return sp < low || (address < low + 4096 && address + kOverflowSlack >= low);
}

// The kernel starts a handler with the default floating-point state, and a
// handler left by a throw never restores the interrupted one; put its control
// settings back (status flags cleared) before unwinding.
void restore_float_control(const void* context) {
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (uc->uc_mcontext.fpregs == nullptr) {
        return;
    }
    const unsigned mxcsr = uc->uc_mcontext.fpregs->mxcsr & ~0x3Fu;
    _mm_setcsr(mxcsr);
    const unsigned short cw = uc->uc_mcontext.fpregs->cwd;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
#else
    (void)context;
#endif
}

// Async-signal-safe output for the last words of the process.
class LineWriter {
public:
    void text(const char* s) {
        while (*s != '\0' && m_len < sizeof m_buf) {
            m_buf[m_len++] = *s++;
        }
    }
    void number(std::uint64_t v, unsigned base) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[v % base];
            v /= base;
        } while (v != 0);
        while (n > 0 && m_len < sizeof m_buf) {
            m_buf[m_len++] = digits[--n];
        }
    }
    void flush() {
        std::size_t done = 0;
        while (done < m_len) {
            const ssize_t n = write(STDERR_FILENO, m_buf + done, m_len - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    char m_buf[512];
    std::size_t m_len = 0;
};

[[noreturn]] void die(int signo, std::uint32_t code, const void* address, const char* reason) {
    LineWriter out;
    out.text("Fatal processor fault on thread ");
    out.number(static_cast<std::uint64_t>(syscall(SYS_gettid)), 10);
    out.text(": signal ");
    out.number(static_cast<std::uint64_t>(signo), 10);
    out.text(", code 0x");
    out.number(code, 16);
    out.text(", address 0x");
    out.number(reinterpret_cast<std::uintptr_t>(address), 16);
    out.text(": ");
    out.text(reason);
    out.text("; the process ends\n");
    out.flush();
    _exit(128 + signo);
}

// Hands the signal to what was in force before us, as if we were not there.
void pass_on(int signo, siginfo_t* info, void* context) {
    const struct sigaction& prev = g_previous[signo];
    if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
        prev.sa_sigaction(signo, info, context);
        return;
    }
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(signo);
        return;
    }
    // Default action. A fault re-runs its instruction on return and then
    // meets the default; a sent signal has to be raised again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(signo, &dfl, nullptr);
    if (info->si_code <= 0) {
        raise(signo);
    }
}

void on_fault(int signo, siginfo_t* info, void* context) {
    const FaultTranslator::Translator translator = t_state.translator;
    // si_code > 0: raised by the kernel for an instruction of this thread.
    if (translator == nullptr || info->si_code <= 0) {
        pass_on(signo, info, context);
        return;
    }
    FaultRecord record;
    record.code = code_of(signo, info->si_code);
    record.signal_number = signo;
    record.signal_code = info->si_code;
    record.address = info->si_addr;
    const std::uintptr_t pc = instruction_of(context);
    record.instruction = reinterpret_cast<const void*>(pc);

    if (t_state.translating) {
        die(signo, record.code, record.address, "fault while a fault was being translated");
    }
    if (is_stack_overflow(signo, reinterpret_cast<std::uintptr_t>(info->si_addr),
                          stack_pointer_of(context))) {
        die(signo, FaultTranslator::kStackOverflow, record.address, "stack overflow");
    }
    if (!in_program_code(pc)) {
        die(signo, record.code, record.address, "fault outside the program's own code");
    }

    restore_float_control(context);
    t_state.translating = true;
    try {
        translator(record);
    } catch (...) {
        t_state.translating = false;
        throw;
    }
    t_state.translating = false;
    die(signo, record.code, record.address, "the fault translator returned");
}

int collect_program_ranges(dl_phdr_info* info, std::size_t, void*) {
    // The first object reported is the program itself.
    for (int i = 0; i < info->dlpi_phnum && g_range_count < kMaxRanges; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
            const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
            g_ranges[g_range_count++] = {begin, begin + ph.p_memsz};
        }
    }
    return 1;
}

void install_handlers() {
    dl_iterate_phdr(collect_program_ranges, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    // No deferral: a translated fault leaves the handler by a throw, never by
    // sigreturn, so its signal must not stay blocked.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int signo : kSignals) {
        sigaction(signo, &sa, &g_previous[signo]);
    }
}

std::uintptr_t current_stack_low() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return 0;
    }
    void* addr = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<std::uintptr_t>(addr) : 0;
}

}  // namespace

FaultTranslator::Translator FaultTranslator::set_translator(Translator translator) {
    if (translator != nullptr) {
        static std::once_flag once;
        std::call_once(once, install_handlers);
        t_alt_stack.ensure();
        if (t_state.stack_low == 0) {
            t_state.stack_low = current_stack_low();
        }
    }
    const Translator previous = t_state.translator;
    t_state.translator = translator;
    return previous;
}

FaultTranslator::Translator FaultTranslator::get_translator() {
    return t_state.translator;
}

}  // namespace platform
