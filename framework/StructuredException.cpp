/*
 * Maps a platform fault code to a small code from 1 to 22 and gives each small code a fixed text.
 * code_for() is the only place that knows the platform constants. what() only indexes the text
 * table by the stored code, falling back to the last entry for any code outside the table.
 */
#include "framework/StructuredException.h"

#include "platform/FaultTranslator.h"

namespace ONX {
namespace {

// Indexed directly by code, so its order must match the numbers code_for() returns, and it must
// hold kUnknownCode + 1 entries; entry 0 fills the slot of the code that is never raised.
const char* const kTexts[] = {
    "msg zero not used",
    "Structured Exception : Access Violation",
    "Structured Exception : Data Misallignment",
    "Structured Exception : Break Point",
    "Structured Exception : Single Step",
    "Structured Exception : Array Bounds Exceeded",
    "Structured Exception : Float Decnormal Operand",
    "Structured Exception : Float Divide By Zero",
    "Structured Exception : Float Inexact Result",
    "Structured Exception : Float Invalid Operation",
    "Structured Exception : Float Unknown",
    "Structured Exception : Float StackCheck",
    "Structured Exception : Float Underflow",
    "Structured Exception : Integer Divide By Zero",
    "Structured Exception : Integer Over Flow",
    "Structured Exception : Priv Instruction",
    "Structured Exception : In Page Error",
    "Structured Exception : Illegal Instruction",
    "Structured Exception : Noncontinuable Except",
    "Structured Exception : Stack Overflow",
    "Structured Exception : Invalid Disposition",
    "Structured Exception : Guard Page",
    "Structured Exception : Unknown",
};

}  // namespace

StructuredException::~StructuredException() = default;

const char* StructuredException::what() const noexcept {
    // A code stored out of range, say -5 or 40, reads entry 22 instead of running past the table;
    // 0 itself still passes and gets its placeholder text.
    if (m_code < 0 || m_code > kUnknownCode) {
        return kTexts[kUnknownCode];
    }
    return kTexts[m_code];
}

int StructuredException::code_for(std::uint32_t fault_code) {
    using platform::FaultTranslator;
    // For example, an integer divide-by-zero fault gives 13, whose text is entry 13, Integer
    // Divide By Zero; a fault code not listed here gives 22.
    switch (fault_code) {
        case FaultTranslator::kAccessViolation:
            return 1;
        case FaultTranslator::kDataMisalignment:
            return 2;
        case FaultTranslator::kBreakpoint:
            return 3;
        case FaultTranslator::kSingleStep:
            return 4;
        case FaultTranslator::kArrayBoundsExceeded:
            return 5;
        case FaultTranslator::kFloatDenormalOperand:
            return 6;
        case FaultTranslator::kFloatDivideByZero:
            return 7;
        case FaultTranslator::kFloatInexactResult:
            return 8;
        case FaultTranslator::kFloatInvalidOperation:
            return 9;
        case FaultTranslator::kFloatOverflow:
            return 10;
        case FaultTranslator::kFloatStackCheck:
            return 11;
        case FaultTranslator::kFloatUnderflow:
            return 12;
        case FaultTranslator::kIntegerDivideByZero:
            return 13;
        case FaultTranslator::kIntegerOverflow:
            return 14;
        case FaultTranslator::kPrivilegedInstruction:
            return 15;
        case FaultTranslator::kInPageError:
            return 16;
        case FaultTranslator::kIllegalInstruction:
            return 17;
        case FaultTranslator::kNoncontinuableException:
            return 18;
        case FaultTranslator::kStackOverflow:
            return 19;
        case FaultTranslator::kInvalidDisposition:
            return 20;
        case FaultTranslator::kGuardPage:
            return 21;
        default:
            return kUnknownCode;
    }
}

}  // namespace ONX
