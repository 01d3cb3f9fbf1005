#include "app/PrivilegeCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "icmp/EchoSocket.h"
#include "sys/PacketCapture.h"
#include "sys/PrivHelper.h"

namespace {
bool CheckPing(std::string* report) {
    EchoSocket echo;
    switch (echo.Open("127.0.0.1", kEchoDataAreaSize)) {
        case EchoSocket::OpenResult::NoSocket:
            *report += "Ping 127.0.0.1: refused (no raw ICMP socket from the helper tarvelo-privd, and "
                       "net.ipv4.ping_group_range holds none of this user's groups)\n";
            return false;
        case EchoSocket::OpenResult::NoHost:
            *report += "Ping 127.0.0.1: the address could not be used\n";
            return false;
        case EchoSocket::OpenResult::Opened:
            break;
    }
    const char* kind = echo.SocketKind() == IcmpSocket::Kind::Raw ? "raw socket" : "unprivileged ICMP socket";
    echo.SendRequest();
    if (echo.WaitForReply() != EchoSocket::Wait::Reply) {
        *report += std::string("Ping 127.0.0.1: no reply (") + kind + ")\n";
        return false;
    }
    *report += std::string("Ping 127.0.0.1: works (") + kind + ")\n";
    return true;
}

bool CheckCapture(std::string* report) {
    PacketCapture capture;
    if (!capture.Open("lo")) {
        *report += capture.Refused() ? "Capture on lo: refused (this user may not capture network traffic: it "
                                       "needs cap_net_raw and cap_net_admin, which only the helper tarvelo-privd "
                                       "may hold)\n"
                                     : "Capture on lo: the device cannot be opened\n";
        return false;
    }
    // A datagram of our own to our own receiver: the capture must see it.
    int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bool sent = receiver >= 0 && bind(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    static const char kMarker[] = "tarvelo privilege check";
    if (sent) {
        int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sent = sender >= 0 && sendto(sender, kMarker, sizeof kMarker, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
                                  static_cast<ssize_t>(sizeof kMarker);
        if (sender >= 0) close(sender);
    }
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (sent && !seen && std::chrono::steady_clock::now() < deadline) {
        const uint8_t* data = nullptr;
        uint32_t caplen = 0;
        int64_t seconds = 0;
        if (capture.Next(&data, &caplen, &seconds) == 1 && caplen >= sizeof kMarker &&
            std::memcmp(data + caplen - sizeof kMarker, kMarker, sizeof kMarker) == 0)
            seen = true;
    }
    if (receiver >= 0) close(receiver);
    *report += seen ? "Capture on lo: works\n" : "Capture on lo: opened, but our own datagram was not seen\n";
    return seen;
}

// The program itself holds no capability; when it has none, say so and
// whether its helper answers.
void CheckHelper(std::string* report) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0 && line.find_first_not_of("0 \t", 7) != std::string::npos) return;
    *report += "This program's capabilities: none\n";
    std::string why;
    const std::string helper = PrivHelperPath();
    *report += PrivHelperAnswers(&why) ? "Helper " + helper + ": answers, with cap_net_raw and cap_net_admin\n"
                                       : "Helper " + helper + ": " + why + "\n";
}
}  // namespace

bool CheckPrivileges(std::string* report) {
    CheckHelper(report);
    const bool ping = CheckPing(report);
    const bool capture = CheckCapture(report);
    return ping && capture;
}
