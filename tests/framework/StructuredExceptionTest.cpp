/*
 * Tests StructuredException, which maps a fault code to a numbered exception with a fixed text,
 * and StructuredExceptionGuard, which makes hardware faults on its thread surface as C++
 * exceptions. kCodes pairs each FaultTranslator constant with the code and text that
 * translate_structured_exception should produce. The guard tests raise faults through the faults
 * helpers on worker threads. They check that a guard restores the translator, new handler and
 * terminate handler it replaced. Death tests check that an unhandled exception on a guarded thread
 * ends the process with a message.
 */
#include "framework/StructuredException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "framework/Exception.h"
#include "framework/StructuredExceptionGuard.h"
#include "platform/FaultTranslator.h"
#include "tests/platform/Faults.h"

namespace {

using ONX::StructuredException;
using platform::FaultTranslator;

// One expected translation: the platform fault code in, and the numeric code and what() text out.
struct CodeCase {
    std::uint32_t fault_code;
    int code;
    const char* text;
};

// The texts are compared byte for byte with what() and must match exactly. The last two rows use
// values outside the named constants and fall to code 22, like kUnknown.
const CodeCase kCodes[] = {
    {FaultTranslator::kAccessViolation, 1, "Structured Exception : Access Violation"},
    {FaultTranslator::kDataMisalignment, 2, "Structured Exception : Data Misallignment"},
    {FaultTranslator::kBreakpoint, 3, "Structured Exception : Break Point"},
    {FaultTranslator::kSingleStep, 4, "Structured Exception : Single Step"},
    {FaultTranslator::kArrayBoundsExceeded, 5, "Structured Exception : Array Bounds Exceeded"},
    {FaultTranslator::kFloatDenormalOperand, 6, "Structured Exception : Float Decnormal Operand"},
    {FaultTranslator::kFloatDivideByZero, 7, "Structured Exception : Float Divide By Zero"},
    {FaultTranslator::kFloatInexactResult, 8, "Structured Exception : Float Inexact Result"},
    {FaultTranslator::kFloatInvalidOperation, 9, "Structured Exception : Float Invalid Operation"},
    {FaultTranslator::kFloatOverflow, 10, "Structured Exception : Float Unknown"},
    {FaultTranslator::kFloatStackCheck, 11, "Structured Exception : Float StackCheck"},
    {FaultTranslator::kFloatUnderflow, 12, "Structured Exception : Float Underflow"},
    {FaultTranslator::kIntegerDivideByZero, 13, "Structured Exception : Integer Divide By Zero"},
    {FaultTranslator::kIntegerOverflow, 14, "Structured Exception : Integer Over Flow"},
    {FaultTranslator::kPrivilegedInstruction, 15, "Structured Exception : Priv Instruction"},
    {FaultTranslator::kInPageError, 16, "Structured Exception : In Page Error"},
    {FaultTranslator::kIllegalInstruction, 17, "Structured Exception : Illegal Instruction"},
    {FaultTranslator::kNoncontinuableException, 18, "Structured Exception : Noncontinuable Except"},
    {FaultTranslator::kStackOverflow, 19, "Structured Exception : Stack Overflow"},
    {FaultTranslator::kInvalidDisposition, 20, "Structured Exception : Invalid Disposition"},
    {FaultTranslator::kGuardPage, 21, "Structured Exception : Guard Page"},
    {FaultTranslator::kUnknown, 22, "Structured Exception : Unknown"},
    {0x12345678, 22, "Structured Exception : Unknown"},
    {0, 22, "Structured Exception : Unknown"},
};

TEST(StructuredExceptionTest, CodesAndTexts) {
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.text);
        // Only the fault code is set and the other record fields are zero or null, so the result
        // depends on the code alone.
        platform::FaultRecord record{c.fault_code, 0, 0, nullptr, nullptr};
        try {
            translate_structured_exception(record);
        } catch (const StructuredException& e) {
            EXPECT_EQ(e.get_code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // Code zero has its own text, separate from the unknown fallback.
    EXPECT_STREQ(StructuredException(0).what(), "msg zero not used");
}

TEST(StructuredExceptionTest, CodeOutsideTheTableReadsAsUnknown) {
    // Negative codes and codes above 22 keep their value but read the unknown text.
    for (int code : {-1, 23, 1000}) {
        const StructuredException e(code);
        EXPECT_EQ(e.get_code(), code);
        EXPECT_STREQ(e.what(), "Structured Exception : Unknown");
    }
}

TEST(StructuredExceptionTest, CopiesKeepTheCode) {
    const StructuredException a(13);
    // Copy construction and copy assignment both carry the code, so what() matches the source.
    StructuredException b(a);
    StructuredException c(1);
    c = a;
    EXPECT_EQ(b.get_code(), 13);
    EXPECT_STREQ(c.what(), a.what());
}

// On a guarded thread a division by zero reaches the nearest handler as
// code 13, also as a standard exception.
TEST(StructuredExceptionGuardTest, DivideByZeroOnGuardedThread) {
    // launch::async runs the lambda on its own thread, so the guard is installed on that thread
    // alone.
    auto worker = std::async(std::launch::async, [] {
        std::unique_ptr<StructuredExceptionGuard> guard(new StructuredExceptionGuard);
        std::string result;
        try {
            faults::divide_by_zero();
            result = "no exception";
        } catch (const StructuredException& e) {
            result = std::to_string(e.get_code()) + " " + e.what();
        }
        // The expected string requires the access fault to be catchable as std::exception as well.
        try {
            faults::read_null();
        } catch (const std::exception& e) {
            result += std::string(" / ") + e.what();
        }
        return result;
    });
    // A bounded wait turns a hung worker into a failed assertion instead of a stalled run.
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(worker.get(),
              "13 Structured Exception : Integer Divide By Zero / Structured Exception : Access "
              "Violation");
}

// Throws an int so the test can tell this translator apart from a guard's, which throws
// StructuredException.
void earlier_translator(const platform::FaultRecord&) {
    throw 1;
}

TEST(StructuredExceptionGuardTest, DestructionRestoresWhatItReplaced) {
    // Known prior values for the translator, new handler and terminate handler, so their
    // restoration can be checked.
    FaultTranslator::set_translator(earlier_translator);
    const std::new_handler earlier_new = [] { throw std::bad_alloc(); };
    std::set_new_handler(earlier_new);
    const std::terminate_handler before_terminate = std::get_terminate();
    {
        StructuredExceptionGuard outer;
        EXPECT_NE(FaultTranslator::get_translator(), &earlier_translator);
        // While a guard is alive, the new handler is cleared and the terminate handler is
        // replaced.
        EXPECT_EQ(std::get_new_handler(), nullptr);
        EXPECT_NE(std::get_terminate(), before_terminate);
        {
            // Destroying the inner guard must leave the outer guard's translator working, as the
            // next check shows.
            StructuredExceptionGuard inner;
            EXPECT_THROW(faults::divide_by_zero(), StructuredException);
        }
        EXPECT_THROW(faults::divide_by_zero(), StructuredException);
    }
    EXPECT_EQ(FaultTranslator::get_translator(), &earlier_translator);
    EXPECT_EQ(std::get_new_handler(), earlier_new);
    EXPECT_EQ(std::get_terminate(), before_terminate);
    // Once both guards are gone, faults reach the earlier translator again and throw int.
    EXPECT_THROW(faults::divide_by_zero(), int);
    // Resets the process-wide handlers so that later tests start with none.
    FaultTranslator::set_translator(nullptr);
    std::set_new_handler(nullptr);
}

// A guard deleted by another thread leaves the translators of both threads
// as they were.
TEST(StructuredExceptionGuardTest, DeletedOnAnotherThread) {
    // The guard is made on a worker thread and deleted here, on the main thread.
    auto made = std::async(std::launch::async, [] { return new StructuredExceptionGuard; });
    ASSERT_EQ(made.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    StructuredExceptionGuard* guard = made.get();
    // Set after the guard was made, so deleting the guard must not overwrite it.
    FaultTranslator::set_translator(earlier_translator);
    delete guard;
    EXPECT_EQ(FaultTranslator::get_translator(), &earlier_translator);
    FaultTranslator::set_translator(nullptr);
}

// These tests start threads, so the threadsafe style re-runs the test binary for the child instead
// of forking a multi-threaded parent.
class StructuredExceptionGuardDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StructuredExceptionGuardDeathTest, UnhandledFaultEndsTheProcess) {
    // The expected text is matched as a regular expression against the dying child's stderr.
    EXPECT_DEATH(
        {
            std::thread([] {
                StructuredExceptionGuard guard;
                faults::divide_by_zero();
            }).join();
        },
        "Unhandled exception, the process ends: Structured Exception : Integer Divide By Zero");
}

TEST_F(StructuredExceptionGuardDeathTest, ExceptionEscapingAGuardedThreadEndsTheProcess) {
    EXPECT_DEATH(
        {
            std::thread([] {
                StructuredExceptionGuard guard;
                // With no handler on the guarded thread, the process ends; the message, file, line
                // and code all appear in the expected output.
                throw ONX::Exception("escaped", "x.cpp", 3, 4);
            }).join();
        },
        "Unhandled exception, the process ends: escaped FILE: x.cpp LINE: 3 CODE: 4");
}

}  // namespace
