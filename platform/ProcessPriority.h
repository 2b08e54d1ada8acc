#pragma once

namespace platform {

// Scheduling priority of the process, in six classes from 1 (idle) to 6
// (highest), mapped to nice values:
//
//   class   1    2    3    4    5    6
//   nice   19   10    0   -5  -10  -20
//
// Class 6 stays in the normal time-sharing policy: a real-time policy could
// starve the rest of the machine.
class ProcessPriority {
public:
    // The nice value of a class 1 to 6; 0 for any other value.
    static int nice_of(unsigned priority_class);

    // Sets the nice value of priority_class (1 to 6) on the calling thread.
    // Linux keeps nice per thread and every thread inherits it from the
    // thread that starts it, so calling this on the start-up thread before
    // other threads exist sets it for the whole process. Returns 0, EINVAL
    // for a class outside 1 to 6, or the errno of the failed call (EACCES
    // when raising the priority needs a privilege the process lacks).
    static int set_class(unsigned priority_class);
};

}  // namespace platform
