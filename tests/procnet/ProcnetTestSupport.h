// Children and sockets the procnet tests start themselves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace procnettest {

// Starts argv[0] with the given arguments; returns its pid (waits until the
// exec has happened, so /proc shows the new program).
pid_t Spawn(const std::vector<std::string>& argv);
// True when the child ended (reaped) within timeoutMs; *signal gets the
// signal that ended it, 0 for a normal exit.
bool Reap(pid_t pid, int timeoutMs, int* signal = nullptr);
// Kills and reaps a child the test no longer needs.
void Stop(pid_t pid);

// A socket bound to address:0 (family from the address text), listening
// for TCP; returns the descriptor and the kernel's port.
int Listen(const std::string& address, uint16_t* port);
int BindUdp(const std::string& address, uint16_t* port);
// A connected pair: *client connected to the listener, *server accepted.
void Connect(int listener, const std::string& address, uint16_t port, int* client, int* server);
// The local port of a socket.
uint16_t LocalPort(int fd);

// One endpoint in the words of the Active Ports page: "tcp" or "udp", its
// "Status" text, local end, remote end ("-" when none), owner pid (-1 when
// none or not asked for).
using ShownEndpoint = std::tuple<std::string, std::string, std::string, std::string, long>;
// What `ss -tuanH` lists in this network namespace, in those words; with
// owners `ss -tuanpH`, taking the first process ss names.
std::multiset<ShownEndpoint> SsEndpoints(bool withOwners);

}  // namespace procnettest
