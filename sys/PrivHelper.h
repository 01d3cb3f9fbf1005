// The program's side of its privileged helper, tarvelo-privd (see
// sys/PrivProtocol.h). The window's process holds no capability: when the
// system refuses it a raw ICMP socket, a capture or the cutting of a TCP
// connection, it asks the helper, which alone carries cap_net_raw and
// cap_net_admin. The helper is started on the first such need over a
// socket pair, lies beside the executable (or where TARVELO_PRIVD names it,
// for tests), and ends when the pair is closed, at the latest when the
// program exits. Every call is safe from any thread; a reply is awaited at
// most kPrivReplyMs. Without the helper (not installed, or not executable
// by this user) the calls fail and the callers keep their unprivileged
// paths.
#pragma once

#include <string>
#include <vector>

#include "sys/PrivProtocol.h"
#include "sys/SocketTable.h"

constexpr int kPrivReplyMs = 2000;
constexpr const char* kPrivHelperName = "tarvelo-privd";

// Where the helper is looked for.
std::string PrivHelperPath();

// A raw ICMP socket (family AF_INET or AF_INET6), close-on-exec: opened
// here when the system allows it, otherwise by the helper. -1 when neither
// may.
int ObtainRawIcmpSocket(int family);

// Asks the helper for a capture stream of `device`. The stream socket, or
// -1; *status says why not (Refused also when the helper cannot be run).
int OpenCaptureThroughHelper(const std::string& device, uint32_t snapLength, uint32_t bufferBytes,
                             const std::vector<BpfInstruction>& filter, PrivStatus* status);

// Asks the helper to cut one TCP connection (its four-tuple and cookie).
CutOutcome CutThroughHelper(const SocketEntry& socket);

// One request, its reply and the descriptor that came with it (-1 when
// none). False when the helper could not be started or did not answer in
// time. For tests and the privilege check.
bool AskPrivHelper(const std::vector<uint8_t>& request, PrivStatus* status, int* error, int* fd);

// Whether the helper runs and answers; *why says what failed.
bool PrivHelperAnswers(std::string* why);
