#ifndef TESTS_SUPPORT_TESTPORTS_H_
#define TESTS_SUPPORT_TESTPORTS_H_

#include <cstdint>

namespace testsupport {

// A loopback port for a program or component under test to listen on, or 0
// when none could be had. It is taken from below the kernel's ephemeral
// range, so no outgoing connection of a test running alongside can take it,
// and reserved for the rest of this process across test processes: a test
// may close its listener and bind the same port again (a restart) without
// another test picking it meanwhile.
std::uint16_t reserved_port();

}  // namespace testsupport

#endif  // TESTS_SUPPORT_TESTPORTS_H_
