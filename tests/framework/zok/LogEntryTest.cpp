/*
 * Checks LogEntry and ApplicationLogEntry from the outside: converting severity codes to and from
 * names, how the constructors build the message list, the CodingError texts that misuse raises,
 * the cap on how many texts an entry may hold, member-wise equality, and ApplicationLogEntry
 * keeping its own copy of the entry. Every constructor that takes text stores it as message 0,
 * with the parameters after it, so MessageCount counts the text too. Thrown errors are turned into
 * their text by ErrorText, which fails the test if nothing is thrown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/zok/ApplicationLogEntry.h"
#include "framework/zok/CodingError.h"
#include "framework/zok/LogEntry.h"
#include "tests/framework/zok/LibraryDirectory.h"

namespace {

using zok::LogEntry;
using zoktest::ErrorText;

// SeverityAsText gives space-padded eight-character names for codes 0 to 4, so code 4 gives
// "Unknown " with a trailing space. Codes outside that range, such as 5 and -1, give "Unknown"
// with no padding.
TEST(LogEntryTest, SeverityNamesBothWays) {
    struct Case {
        std::int32_t code;
        const char* name;
    };
    const Case names[] = {{0, "Harmless"}, {1, "Warning "}, {2, "Critical"}, {3, "Clear   "},
                          {4, "Unknown "}, {5, "Unknown"},  {-1, "Unknown"}};
    for (const Case& c : names) {
        EXPECT_EQ(c.name, LogEntry(c.code, 0, {}, true).SeverityAsText()) << c.code;
    }
    // SeverityFromText matches exact, case-sensitive names: the padded forms and "Informational",
    // which maps to 0. Unpadded "Warning" and "Clear", the empty string and lower-case
    // "informational" all fall back to 4.
    const Case codes[] = {{0, "Harmless"},     {1, "Warning "}, {2, "Critical"},
                          {3, "Clear   "},     {4, "Unknown "}, {4, "Warning"},
                          {4, "Clear"},        {4, ""},         {0, "Informational"},
                          {4, "informational"}};
    for (const Case& c : codes) {
        EXPECT_EQ(c.code, LogEntry::SeverityFromText(c.name)) << '"' << c.name << '"';
    }
    // A null name also gives 4 instead of throwing.
    EXPECT_EQ(4, LogEntry::SeverityFromText(nullptr));
}

TEST(LogEntryTest, MessageTextComesFirstThenParameters) {
    // The argument order is severity, message number, text, parameters, flag. The text becomes
    // Message(0) and "SendToWEQ=True" becomes Message(1).
    const LogEntry entry(1, 10558, "NO_IDENT : abc\n", std::vector<std::string>{"SendToWEQ=True"},
                         true);
    EXPECT_EQ(1, entry.Severity());
    EXPECT_EQ(10558, entry.MessageNumber());
    EXPECT_TRUE(entry.Flag());
    ASSERT_EQ(2u, entry.MessageCount());
    EXPECT_STREQ("NO_IDENT : abc\n", entry.Message(0));
    EXPECT_STREQ("SendToWEQ=True", entry.Message(1));
    // MessageSize counts the newline: "NO_IDENT : abc" is 14 characters, plus 1 for the newline,
    // gives 15.
    EXPECT_EQ(15u, entry.MessageSize(0));

    // A vector of const char* parameters is taken in the same order as a vector of strings.
    const LogEntry from_pointers(2, 7, "m", std::vector<const char*>{"p1", "p2"}, false);
    EXPECT_EQ((std::vector<std::string>{"m", "p1", "p2"}), from_pointers.Messages());
    EXPECT_FALSE(from_pointers.Flag());

    // The form without a message number leaves it at 0.
    const LogEntry numberless(3, "text", {"p"}, true);
    EXPECT_EQ(0, numberless.MessageNumber());
    EXPECT_EQ((std::vector<std::string>{"text", "p"}), numberless.Messages());

    // The form without text still keeps a slot 0, holding an empty string, ahead of the
    // parameters.
    const LogEntry textless(3, 9, {"p"}, true);
    EXPECT_EQ((std::vector<std::string>{"", "p"}), textless.Messages());

    // A null text is stored as an empty message 0, so the count is 1 even with no parameters.
    const LogEntry null_text(1, 2, nullptr, std::vector<std::string>{}, true);
    ASSERT_EQ(1u, null_text.MessageCount());
    EXPECT_STREQ("", null_text.Message(0));
    EXPECT_EQ(0u, null_text.MessageSize(0));

    // A default entry has no messages at all, not even an empty text, and its flag starts true.
    const LogEntry empty;
    EXPECT_EQ(0, empty.Severity());
    EXPECT_EQ(0u, empty.MessageCount());
    EXPECT_TRUE(empty.Flag());
}

// Each CodingError text is "ERROR: Coding Error: <place>. <what>". Index 1 is past the end because
// this entry holds only its text.
TEST(LogEntryTest, MisuseThrowsCodingErrors) {
    LogEntry entry(1, 2, "m", std::vector<std::string>{}, true);
    EXPECT_EQ("ERROR: Coding Error: LogEntry::AddParameter. Null char* passed in",
              ErrorText([&] { entry.AddParameter(static_cast<const char*>(nullptr)); }));
    EXPECT_EQ("ERROR: Coding Error: LogEntry::MessageSize. Index beyond array bounds",
              ErrorText([&] { entry.MessageSize(1); }));
    EXPECT_EQ("ERROR: Coding Error: LogEntry::Message. Index beyond array bounds",
              ErrorText([&] { entry.Message(1); }));
    // A null pointer inside the parameter vector is rejected while the entry is being built.
    EXPECT_THROW(LogEntry(1, 2, "m", std::vector<const char*>{"a", nullptr}, true),
                 zok::CodingError);
}

// The cap counts the text as well: 65534 parameters plus the text makes 65535, which is accepted.
TEST(LogEntryTest, AtMost65535Texts) {
    const std::vector<std::string> fits(65534, "p");
    EXPECT_EQ(65535u, LogEntry(1, 2, "m", fits, true).MessageCount());

    // 65535 parameters plus the text makes 65536, and that total is the number the message
    // reports.
    const std::vector<std::string> too_many(65535, "p");
    EXPECT_EQ(
        "ERROR: There are too many log messages for the LogEntry to handle. Number of "
        "messages: 65536",
        ErrorText([&] { LogEntry(1, 2, "m", too_many, true); }));
    const std::vector<const char*> too_many_pointers(65535, "p");
    // The const char* path applies the same cap and throws the ErrorTooManyMessages type.
    EXPECT_THROW(LogEntry(1, 2, "m", too_many_pointers, true), LogEntry::ErrorTooManyMessages);
}

// Each entry below differs from base in exactly one member: severity, number, text, parameter list
// or flag. Each one must compare unequal.
TEST(LogEntryTest, EqualityComparesEveryMember) {
    const LogEntry base(1, 2, "m", std::vector<std::string>{"p"}, true);
    EXPECT_EQ(base, LogEntry(1, 2, "m", std::vector<std::string>{"p"}, true));
    EXPECT_NE(base, LogEntry(2, 2, "m", std::vector<std::string>{"p"}, true));
    EXPECT_NE(base, LogEntry(1, 3, "m", std::vector<std::string>{"p"}, true));
    EXPECT_NE(base, LogEntry(1, 2, "n", std::vector<std::string>{"p"}, true));
    EXPECT_NE(base, LogEntry(1, 2, "m", std::vector<std::string>{"p", "q"}, true));
    EXPECT_NE(base, LogEntry(1, 2, "m", std::vector<std::string>{"p"}, false));
}

TEST(ApplicationLogEntryTest, HoldsItsPartsAsCopies) {
    LogEntry entry(2, 10001, "text", std::vector<std::string>{"SendToWEQ=True"}, true);
    const zok::DateTimeEntry when(2026, 3, 4, 5, 6, 7);
    // The arguments here are the date and time, the entry, the application name, the process id
    // and the thread id, as the getters below read them back.
    zok::ApplicationLogEntry alarm(when, entry, "KPXClient", 1234, 5678);
    entry.AddParameter("later");  // the alarm keeps its own copy
    // The count stays at 2, the text plus one parameter, because "later" was added to the caller's
    // entry after the copy was taken.
    EXPECT_EQ(2u, alarm.Entry().MessageCount());
    EXPECT_EQ(when, alarm.DateTime());
    EXPECT_EQ("KPXClient", alarm.ApplicationName());
    EXPECT_EQ(1234u, alarm.ProcessId());
    EXPECT_EQ(5678u, alarm.ThreadId());

    // Entry() gives write access to the held copy, so this parameter does count.
    alarm.Entry().AddParameter("x");
    EXPECT_EQ(3u, alarm.Entry().MessageCount());

    // The four-argument form with a null name holds a default LogEntry and an empty application
    // name.
    const zok::ApplicationLogEntry bare(1, 2, when, nullptr);
    EXPECT_EQ(LogEntry(), bare.Entry());
    EXPECT_EQ("", bare.ApplicationName());
}

}  // namespace
