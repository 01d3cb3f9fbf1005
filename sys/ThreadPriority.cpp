#include "sys/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

bool LowerThisThreadsPriority(int steps) {
    // On Linux a nice value belongs to a thread, named by its thread id.
    const auto self = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (now == -1 && errno != 0) return false;
    return setpriority(PRIO_PROCESS, self, now + steps) == 0;
}
