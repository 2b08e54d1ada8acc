/*
 * Tests platform::FaultTranslator, which hands a hardware fault on a thread that has set a
 * translator to that translator as a FaultRecord. throw_record turns the call into a
 * TranslatedFault exception, which fault_of catches to return the record. ScopedTranslator
 * restores the thread's previous translator on leaving its scope. fault_cases pairs each fault
 * from faults:: with its expected signal and code. The death tests run in child processes and
 * check the cases that must end the process instead: a thread without a translator, a signal sent
 * by raise(), stack overflow, a fault inside a library, and a translator that returns.
 */
#include "platform/FaultTranslator.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cfenv>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "tests/platform/Faults.h"

namespace {

using platform::FaultRecord;
using platform::FaultTranslator;

// The record is wrapped in a type of its own, so the catch clauses match translated faults only.
struct TranslatedFault {
    FaultRecord record;
};

void throw_record(const FaultRecord& record) {
    // Throwing from the translator is how control leaves the faulting code. The unwinding test
    // shows that the exception passes through the faulting frame's destructors.
    throw TranslatedFault{record};
}

void return_quietly(const FaultRecord&) {}

// Installs a translator for the life of a scope.
class ScopedTranslator {
public:
    // set_translator() returns the translator it replaces. Restoring that one in the destructor
    // keeps a test's translator from staying on the thread for later tests.
    explicit ScopedTranslator(FaultTranslator::Translator t)
        : m_previous(FaultTranslator::set_translator(t)) {}
    ~ScopedTranslator() { FaultTranslator::set_translator(m_previous); }

private:
    FaultTranslator::Translator m_previous;
};

// Runs action and returns the fault it raised; fails when it raised none.
FaultRecord fault_of(const std::function<void()>& action) {
    // Only TranslatedFault is caught; any other exception passes out. With no fault, the failure
    // is recorded and an empty record is returned so the caller's checks still run.
    try {
        action();
    } catch (const TranslatedFault& fault) {
        return fault.record;
    }
    ADD_FAILURE() << "no fault";
    return FaultRecord{};
}

struct FaultCase {
    const char* name;
    std::function<void()> action;
    int signal_number;
    std::uint32_t code;
};

// The list is built fresh on each call. The page and the file are locals of their lambdas, so the
// thrown fault unwinds through them and unmaps them. Dividing INT_MIN by -1 overflows and is
// expected under the same code as dividing by zero. The second page of a two-page mapping of a
// one-byte file holds no file data, so reading it gives SIGBUS.
std::vector<FaultCase> fault_cases() {
    return {
        {"read through null", [] { faults::read_null(); }, SIGSEGV,
         FaultTranslator::kAccessViolation},
        {"write to a read-only page",
         [] {
             faults::ReadOnlyPage page;
             faults::write_byte(page.address());
         },
         SIGSEGV, FaultTranslator::kAccessViolation},
        {"integer divide by zero", [] { faults::divide_by_zero(); }, SIGFPE,
         FaultTranslator::kIntegerDivideByZero},
        {"integer divide overflow", [] { faults::divide_overflow(); }, SIGFPE,
         FaultTranslator::kIntegerDivideByZero},
        {"illegal instruction", [] { faults::illegal_instruction(); }, SIGILL,
         FaultTranslator::kIllegalInstruction},
        {"float divide by zero", [] { faults::float_divide_by_zero(); }, SIGFPE,
         FaultTranslator::kFloatDivideByZero},
        {"float invalid operation", [] { faults::float_invalid(); }, SIGFPE,
         FaultTranslator::kFloatInvalidOperation},
        {"read past the end of a mapped file",
         [] {
             faults::PastEndOfFile file;
             faults::read_byte(file.second_page());
         },
         SIGBUS, FaultTranslator::kInPageError},
    };
}

// Every kind of fault arrives with its code, and keeps arriving: a
// translated fault must not leave its signal blocked.
TEST(FaultTranslatorTest, TranslatesEachKindOfFaultRepeatedly) {
    ScopedTranslator scoped(throw_record);
    for (int round = 0; round < 2; ++round) {
        for (const FaultCase& c : fault_cases()) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            const FaultRecord record = fault_of(c.action);
            EXPECT_EQ(record.signal_number, c.signal_number);
            EXPECT_EQ(record.code, c.code);
            // The record must also carry the address of the faulting instruction.
            EXPECT_NE(record.instruction, nullptr);
        }
    }
}

TEST(FaultTranslatorTest, RecordNamesTheFaultingAddress) {
    ScopedTranslator scoped(throw_record);
    // A read through null reports a null address; a write to the read-only page reports that
    // page's own address.
    EXPECT_EQ(fault_of([] { faults::read_null(); }).address, nullptr);

    faults::ReadOnlyPage page;
    EXPECT_EQ(fault_of([&] { faults::write_byte(page.address()); }).address, page.address());
}

struct Witness {
    bool* destroyed;
    // The flag is set only when a Witness is destroyed, so a fault that skipped this frame would
    // leave it false.
    ~Witness() { *destroyed = true; }
};

KPX_FAULTING int fault_with_local(bool* destroyed) {
    Witness w{destroyed};
    volatile int zero = 0;
    // The volatile zero keeps the compiler from folding or dropping the division, so the processor
    // really divides by zero while w is still alive.
    volatile int result = 1 / zero;
    return result;
}

// The fault unwinds through the faulting frame, running its destructors.
TEST(FaultTranslatorTest, UnwindsTheFaultingFrame) {
    ScopedTranslator scoped(throw_record);
    bool destroyed = false;
    fault_of([&] { fault_with_local(&destroyed); });
    EXPECT_TRUE(destroyed);
}

TEST(FaultTranslatorTest, KeepsTheThreadsFloatingPointSettings) {
    ScopedTranslator scoped(throw_record);
    // Rounding is set upward before the fault, and the translated fault must leave it that way.
    // Round-to-nearest is put back afterwards even if the check failed, so later tests on this
    // thread are unaffected.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    fault_of([] { faults::read_null(); });
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);
}

TEST(FaultTranslatorTest, TranslatorBelongsToTheThread) {
    // This thread must start with no translator, which holds as long as every earlier test
    // restored its own. The test clears the translator again at its end.
    EXPECT_EQ(FaultTranslator::get_translator(), nullptr);
    EXPECT_EQ(FaultTranslator::set_translator(throw_record), nullptr);
    EXPECT_EQ(FaultTranslator::get_translator(), &throw_record);

    // A fresh thread sees no translator even though this one has set throw_record. The 30-second
    // bound turns a hang into a failure.
    auto other = std::async(std::launch::async, [] { return FaultTranslator::get_translator(); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(other.get(), nullptr);

    EXPECT_EQ(FaultTranslator::set_translator(nullptr), &throw_record);
    EXPECT_EQ(FaultTranslator::get_translator(), nullptr);
}

TEST(FaultTranslatorTest, TranslatesOnEveryThreadThatAsks) {
    auto worker = std::async(std::launch::async, [] {
        ScopedTranslator scoped(throw_record);
        return fault_of([] { faults::divide_by_zero(); }).code;
    });
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(worker.get(), FaultTranslator::kIntegerDivideByZero);
}

// The process did not end normally with status 0.
bool ended_abnormally(int status) {
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class FaultTranslatorDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs each death test in a re-executed copy of the test binary rather
    // than forking this process with its threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FaultTranslatorDeathTest, ThreadWithoutTranslatorKeepsDefaultHandling) {
    EXPECT_EXIT(
        {
            // Handlers are in place (installed for another thread) ...
            std::thread([] { FaultTranslator::set_translator(throw_record); }).join();
            // ... but this thread asked for nothing.
            try {
                // Both paths below end with exit(0), so the test passes only if the process dies
                // from the fault itself.
                faults::read_null();
            } catch (const TranslatedFault&) {
                std::exit(0);
            }
            std::exit(0);
        },
        ended_abnormally, "");
}

TEST_F(FaultTranslatorDeathTest, SentSignalIsNotTranslated) {
    EXPECT_EXIT(
        {
            FaultTranslator::set_translator(throw_record);
            try {
                // raise() sends SIGSEGV from software. It must keep its default action, which ends
                // the child.
                raise(SIGSEGV);
            } catch (const TranslatedFault&) {
            }
            std::exit(0);
        },
        ended_abnormally, "");
}

TEST_F(FaultTranslatorDeathTest, StackOverflowEndsTheProcess) {
    EXPECT_EXIT(
        {
            FaultTranslator::set_translator(throw_record);
            try {
                // The child must exit with code 128 + SIGSEGV and a message matching the pattern.
                // The catch and exit(0) are reached only if the overflow were translated.
                faults::recurse(0);
            } catch (const TranslatedFault&) {
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "code 0xC00000FD.*stack overflow");
}

TEST_F(FaultTranslatorDeathTest, StackOverflowOnAnotherThreadEndsTheProcess) {
    EXPECT_EXIT(
        {
            std::thread([] {
                FaultTranslator::set_translator(throw_record);
                try {
                    faults::recurse(0);
                } catch (const TranslatedFault&) {
                }
            }).join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "stack overflow");
}

KPX_FAULTING int compare_versions(const char* a, const char* b) {
    // strverscmp() given a null pointer faults inside the C library rather than in this program's
    // code. The expected outcome is that the process ends with a message saying so.
    return strverscmp(a, b);
}

TEST_F(FaultTranslatorDeathTest, FaultInsideALibraryEndsTheProcess) {
    EXPECT_EXIT(
        {
            FaultTranslator::set_translator(throw_record);
            const char* volatile none = nullptr;
            try {
                compare_versions(none, "1");
            } catch (const TranslatedFault&) {
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "outside the program's own code");
}

TEST_F(FaultTranslatorDeathTest, TranslatorThatReturnsEndsTheProcess) {
    // return_quietly returns instead of throwing, so nothing leaves the faulting code. The process
    // must exit with code 128 + SIGFPE and report that the translator returned.
    EXPECT_EXIT(
        {
            FaultTranslator::set_translator(return_quietly);
            faults::divide_by_zero();
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGFPE), "translator returned");
}

}  // namespace
