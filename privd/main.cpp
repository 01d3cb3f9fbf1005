// tarvelo-privd: see privd/Privd.h. Started by the program with its end of
// a SOCK_SEQPACKET pair on descriptor 3; refuses to run otherwise.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "privd/Privd.h"

int main(int argc, char**) {
    clearenv();
    int type = 0;
    socklen_t length = sizeof type;
    if (argc != 1 || getsockopt(3, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        std::fprintf(stderr,
                     "tarvelo-privd is started by Tarvelo Professional (tarvelo) when a page needs raw sockets, "
                     "capture or cutting a connection; it is not run by hand.\n");
        return 2;
    }
    // Nothing but the pair and the standard streams stays open.
    for (int fd = 4; fd < 1024; ++fd) close(fd);
    if (!privd::Confine()) {
        std::fprintf(stderr, "tarvelo-privd: cannot limit its own privileges; it ends.\n");
        return 1;
    }
    return privd::Serve(3);
}
