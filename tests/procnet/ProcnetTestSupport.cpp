#include "tests/procnet/ProcnetTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Listener.h"
#include "tests/support/Shell.h"

namespace procnettest {

pid_t Spawn(const std::vector<std::string>& argv) {
    // The pipe closes on exec (or the child's exit): then /proc shows the
    // new program.
    int sync[2];
    if (pipe2(sync, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(sync[0]);
        execv(args[0], args.data());
        _exit(127);
    }
    close(sync[1]);
    char c;
    while (read(sync[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(sync[0]);
    return pid;
}

bool Reap(pid_t pid, int timeoutMs, int* signal) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (signal) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return true;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    Reap(pid, 5000);
}

namespace {
int Bound(const std::string& address, int type, uint16_t* port) {
    sockaddr_storage ss{};
    socklen_t length;
    int family;
    if (address.find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = family = AF_INET6;
        inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a->sin_addr);
        length = sizeof *a;
    }
    int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&ss), length) != 0)
        throw std::runtime_error("cannot bind " + address);
    *port = LocalPort(fd);
    return fd;
}
}  // namespace

int Listen(const std::string& address, uint16_t* port) {
    testsupport::Listener listener(address, 0, 64);
    if (!listener.ok()) throw std::runtime_error("cannot listen on " + address);
    *port = listener.port();
    return listener.Release();
}
int BindUdp(const std::string& address, uint16_t* port) { return Bound(address, SOCK_DGRAM, port); }

void Connect(int listener, const std::string& address, uint16_t port, int* client, int* server) {
    sockaddr_storage ss{};
    socklen_t length;
    int family;
    if (address.find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = family = AF_INET6;
        inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
        a->sin6_port = htons(port);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a->sin_addr);
        a->sin_port = htons(port);
        length = sizeof *a;
    }
    *client = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*client < 0 || connect(*client, reinterpret_cast<sockaddr*>(&ss), length) != 0)
        throw std::runtime_error("cannot connect");
    *server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (*server < 0) throw std::runtime_error("cannot accept");
}

std::multiset<ShownEndpoint> SsEndpoints(bool withOwners) {
    const std::map<std::string, std::string> states = {
        {"LISTEN", "Listen"}, {"ESTAB", "Established"}, {"UNCONN", "-"}, {"TIME-WAIT", "Time Wait"},
        {"SYN-SENT", "Sent"}, {"SYN-RECV", "Received"}, {"FIN-WAIT-1", "Wait (1)"}, {"FIN-WAIT-2", "Wait (2)"},
        {"CLOSE-WAIT", "Close Wait"}, {"LAST-ACK", "Ack"}, {"CLOSING", "Closing"}, {"CLOSE", "Closed"}};
    // ss writes a dual-stack wildcard as "*" and an unset peer as "addr:*".
    auto end = [](std::string text) {
        if (text.rfind("*:", 0) == 0) text = "[::]" + text.substr(1);
        return text;
    };
    std::multiset<ShownEndpoint> shown;
    std::istringstream lines(testsupport::ShellOutput(withOwners ? "ss -tuanpH" : "ss -tuanH"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string proto, state, recvQ, sendQ, local, peer, users;
        in >> proto >> state >> recvQ >> sendQ >> local >> peer;
        std::getline(in >> std::ws, users);
        if (proto.empty()) continue;
        auto known = states.find(state);
        if (known == states.end()) throw std::runtime_error("ss state " + state);
        std::string remote = end(peer);
        if (remote.size() >= 2 && remote.compare(remote.size() - 2, 2, ":*") == 0) remote = "-";
        if (proto == "udp") remote = "-";
        long pid = -1;
        if (size_t at = users.find("pid="); withOwners && at != std::string::npos) pid = std::stol(users.substr(at + 4));
        shown.emplace(proto, proto == "udp" ? "-" : known->second, end(local), remote, pid);
    }
    return shown;
}

uint16_t LocalPort(int fd) {
    sockaddr_storage ss{};
    socklen_t length = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &length);
    return ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

}  // namespace procnettest
