// tarvelo-privd: the only part of Tarvelo Professional that holds
// capabilities (cap_net_raw, cap_net_admin, from its file). It serves the
// program that started it over the socket pair on its descriptor 3, one
// request at a time (sys/PrivProtocol.h), and does nothing else: it opens
// raw ICMP sockets and captures, and cuts TCP connections it finds in the
// kernel's socket table. It never decodes a frame nor reads anything from
// the network, loads no toolkit, keeps no capability across exec and runs
// with no_new_privs and an empty environment. It ends when the pair is
// closed.
#pragma once

#include <cstdint>
#include <vector>

#include "sys/PrivProtocol.h"

namespace privd {

// Limits the process to what it may need: no_new_privs, no ambient or
// inheritable capability, only cap_net_raw and cap_net_admin permitted,
// none effective. False when that cannot be done (the helper then ends).
bool Confine();

// Makes exactly `capability` effective (-1: none).
bool Effective(int capability);

// Gives up every capability for good.
void DropAll();

// Answers one request that arrived as `bytes`: the reply's status and
// errno, and a descriptor to pass with it (-1: none; the caller closes it
// after sending). `control` is the pair's descriptor, which a capture's
// streaming process closes.
PrivStatus Handle(const uint8_t* bytes, std::size_t size, int control, int* error, int* fd);

// Serves requests on `control` until it is closed. Returns the exit status.
int Serve(int control);

}  // namespace privd
