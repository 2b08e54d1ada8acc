/*
 * Checks the printed form of ONX::Exception through operator<<. It prints the text, FILE, LINE,
 * then CODE only when one was given and INFO only when it is not empty, and ends with a newline.
 * The tests also cover the accessors, copy construction and assignment, and subclasses made by the
 * ONX macros or taken from the lock and null-pointer headers. Each subclass is thrown by value and
 * caught as the root type. Every print case is run on the original and on a copy, so a copy must
 * keep every part.
 */
#include "framework/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "framework/LockExceptions.h"
#include "framework/NullPointerException.h"

namespace {

using ONX::Exception;

// Streams the exception into a string, the only way these tests read the whole printed message.
std::string printed(const Exception& e) {
    std::ostringstream out;
    out << e;
    return out.str();
}

// Each of text, file and info is kept to at most 255 characters when printed. A 255-character
// value comes out whole, and a 256-character one loses its last character.
const std::string k255(255, 'a');
const std::string k256 = k255 + "b";

struct PrintCase {
    const char* name;
    Exception exception;
    std::string expected;
};

// The printed CODE depends on whether a code was given, not on its value: code 0 prints and the
// info-only constructor prints none. A null or empty text and a null file print as nothing.
TEST(ExceptionTest, PrintedForm) {
    // The explicit length 12 keeps the embedded zero byte, and the printed info stops at it.
    const std::string info_with_zero("before\0after", 12);
    const PrintCase cases[] = {
        {"plain", Exception("T", "F", 12), "T FILE: F LINE: 12\n"},
        {"code given", Exception("T", "F", 12, 5), "T FILE: F LINE: 12 CODE: 5\n"},
        {"code 0 given", Exception("T", "F", 12, 0), "T FILE: F LINE: 12 CODE: 0\n"},
        {"negative code and line", Exception("T", "F", -3, -1), "T FILE: F LINE: -3 CODE: -1\n"},
        {"info", Exception("T", "F", 12, std::string("I")), "T FILE: F LINE: 12 INFO: I\n"},
        {"empty info", Exception("T", "F", 12, std::string()), "T FILE: F LINE: 12\n"},
        {"info cut at zero", Exception("T", "F", 12, info_with_zero),
         "T FILE: F LINE: 12 INFO: before\n"},
        {"null text", Exception(nullptr, "F", 1), " FILE: F LINE: 1\n"},
        {"empty text", Exception("", "F", 1), " FILE: F LINE: 1\n"},
        {"null file", Exception("T", nullptr, 1), "T FILE:  LINE: 1\n"},
        {"255 characters stay whole", Exception(k255.c_str(), k255.c_str(), 1, k255),
         k255 + " FILE: " + k255 + " LINE: 1 INFO: " + k255 + "\n"},
        {"256 characters are cut", Exception(k256.c_str(), k256.c_str(), 1, k256),
         k255 + " FILE: " + k255 + " LINE: 1 INFO: " + k255 + "\n"},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printed(c.exception), c.expected);
        // Copy-constructs each case, so every printed part must survive a copy.
        EXPECT_EQ(printed(Exception(c.exception)), c.expected) << "copy";
    }
}

// The assigned object starts with different text, file, line and an info but no code. After
// assignment, every accessor matches the original, including the code now being present and the
// info now being empty.
TEST(ExceptionTest, AccessorsAndCopies) {
    const Exception original("text", "file.cpp", 42, 7);
    Exception assigned("other", "x", 1, std::string("info"));
    assigned = original;
    for (const Exception* e : {&original, static_cast<const Exception*>(&assigned)}) {
        EXPECT_STREQ(e->get_text(), "text");
        EXPECT_STREQ(e->get_file(), "file.cpp");
        EXPECT_EQ(e->get_line(), 42);
        EXPECT_EQ(e->get_code(), 7);
        EXPECT_TRUE(e->has_code());
        EXPECT_STREQ(e->get_info(), "");
    }
    // The text is read through the accessors: what() is the standard base's.
    EXPECT_STREQ(original.what(), std::exception().what());
}

// PlainTestException takes file and line. InfoTestException also takes an info text. Its text ends
// in ": ", so its printed form shows two spaces before FILE.
ONX_PLAIN_EXCEPTION(PlainTestException, "PlainTestException: plain");
ONX_INFO_EXCEPTION(InfoTestException, "InfoTestException: ");

// Subclasses are thrown by value and caught through the root.
TEST(ExceptionTest, SubclassForms) {
    struct Case {
        std::function<void()> thrower;
        std::string expected;
    };
    const Case cases[] = {
        {[] { throw PlainTestException("a.cpp", 1); },
         "PlainTestException: plain FILE: a.cpp LINE: 1\n"},
        {[] { throw InfoTestException("b.cpp", 2, "details"); },
         "InfoTestException:  FILE: b.cpp LINE: 2 INFO: details\n"},
        {[] { throw ONX::NullPointerException("c.cpp", 3); },
         "NullPointerException: A null pointer has been detected FILE: c.cpp LINE: 3\n"},
        {[] { throw ONX::CreateEventException("d.cpp", 4, 24); },
         "CreateEventException : A call to CreateEvent has failed FILE: d.cpp LINE: 4 CODE: 24\n"},
        {[] { throw ONX::ResetEventException("e.cpp", 5, 9); },
         "ResetEventException : A call to ResetEvent has failed FILE: e.cpp LINE: 5 CODE: 9\n"},
        {[] { throw ONX::SetEventException("f.cpp", 6, 9); },
         "SetEventException : A call to SetEvent has failed FILE: f.cpp LINE: 6 CODE: 9\n"},
        {[] { throw ONX::MutexInitException("g.cpp", 7, 1); },
         "MutexInitException: The function mutex_init() failed FILE: g.cpp LINE: 7 CODE: 1\n"},
        {[] { throw ONX::MutexLockException("h.cpp", 8, 1); },
         "MutexLockException: The function mutex_lock() failed FILE: h.cpp LINE: 8 CODE: 1\n"},
        {[] { throw ONX::MutexUnlockException("i.cpp", 9, 1); },
         "MutexUnlockException: The function mutex_unlock() failed FILE: i.cpp LINE: 9 CODE: "
         "1\n"},
    };
    // Catching as const Exception& shows each type derives from the root. ADD_FAILURE is reached
    // only if the thrower returns normally.
    for (const Case& c : cases) {
        try {
            c.thrower();
            ADD_FAILURE() << "nothing thrown";
        } catch (const Exception& e) {
            EXPECT_EQ(printed(e), c.expected);
        }
    }
}

}  // namespace
