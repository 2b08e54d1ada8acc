#pragma once

#include <cstdint>

namespace platform {

// What is known of one processor fault when it is handed to a translator.
struct FaultRecord {
    std::uint32_t code;       // one of the FaultTranslator::k... codes
    int signal_number;        // the signal that reported it
    int signal_code;          // the kernel's detail code (si_code)
    const void* address;      // the address the fault names (si_addr)
    const void* instruction;  // the faulting instruction
};

// Turns processor faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL raised by the
// kernel for an instruction) into C++ exceptions on the threads that ask for
// it.
//
// A thread installs a translator with set_translator(). When one of its own
// instructions faults, the translator is called on that thread, from the
// signal handler, with the fault's record, and must throw; the exception then
// unwinds from the faulting instruction like any other (the whole program is
// built with -fnon-call-exceptions so that its frames can be unwound from
// there).
//
// A fault is translated only when that is safe. The process writes one line
// to stderr and ends with exit code 128 + signal number when a translated
// thread
//   - overflows its stack (there is no room left to unwind on),
//   - faults outside the program's own code (in a shared library, whose
//     locks and state may be left half-changed, and whose frames were not
//     built to be unwound from any instruction),
//   - faults again while its translator runs, or has a translator that
//     returns.
// Threads without a translator, and signals sent by kill() or raise(), get
// whatever handling was in force before the first translator was installed
// (by default: the process ends by the signal).
//
// A translated fault leaves the thread's floating-point control settings
// (rounding, exception masks) as they were before the fault; sticky status
// flags are cleared.
class FaultTranslator {
public:
    // Codes handed to a translator in FaultRecord::code.
    static constexpr std::uint32_t kGuardPage = 0x80000001;
    static constexpr std::uint32_t kDataMisalignment = 0x80000002;
    static constexpr std::uint32_t kBreakpoint = 0x80000003;
    static constexpr std::uint32_t kSingleStep = 0x80000004;
    static constexpr std::uint32_t kAccessViolation = 0xC0000005;
    static constexpr std::uint32_t kInPageError = 0xC0000006;
    static constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
    static constexpr std::uint32_t kNoncontinuableException = 0xC0000025;
    static constexpr std::uint32_t kInvalidDisposition = 0xC0000026;
    static constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
    static constexpr std::uint32_t kFloatDenormalOperand = 0xC000008D;
    static constexpr std::uint32_t kFloatDivideByZero = 0xC000008E;
    static constexpr std::uint32_t kFloatInexactResult = 0xC000008F;
    static constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090;
    static constexpr std::uint32_t kFloatOverflow = 0xC0000091;
    static constexpr std::uint32_t kFloatStackCheck = 0xC0000092;
    static constexpr std::uint32_t kFloatUnderflow = 0xC0000093;
    static constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
    static constexpr std::uint32_t kIntegerOverflow = 0xC0000095;
    static constexpr std::uint32_t kPrivilegedInstruction = 0xC0000096;
    static constexpr std::uint32_t kStackOverflow = 0xC00000FD;
    static constexpr std::uint32_t kUnknown = 0xE0000000;

    // Called on the faulting thread; must throw.
    using Translator = void (*)(const FaultRecord& record);

    // Installs the calling thread's translator (null: none) and returns the
    // one it replaces. The first non-null translator in the process installs
    // the signal handlers; a thread's first one gives the thread an alternate
    // signal stack when it has none, so that a stack overflow can still be
    // reported.
    static Translator set_translator(Translator translator);

    // The calling thread's translator, or null.
    static Translator get_translator();
};

}  // namespace platform
