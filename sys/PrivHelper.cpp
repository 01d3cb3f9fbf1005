#include "sys/PrivHelper.h"
#include "sys/ProgramDir.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The one connection to the helper of this process.
class Session {
public:
    bool Ask(const std::vector<uint8_t>& request, PrivStatus* status, int* error, int* fd) {
        std::lock_guard<std::mutex> hold(mutex_);
        *fd = -1;
        if (request.empty()) return false;
        // A helper that ended (or never started) is started again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (socket_ < 0 && !Start()) return false;
            if (send(socket_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
                return Receive(status, error, fd);
            Stop();
        }
        return false;
    }

    std::string LastFailure() {
        std::lock_guard<std::mutex> hold(mutex_);
        return lastFailure;
    }

private:
    std::string lastFailure;

    bool Start() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
        const std::string path = PrivHelperPath();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The helper's end becomes its descriptor 3 (dup2 clears close-on-exec).
        posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        char* argv[] = {const_cast<char*>(kPrivHelperName), nullptr};
        char* envp[] = {nullptr};
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        close(pair[1]);
        if (failed != 0) {
            lastFailure = std::string("cannot be run (") + std::strerror(failed) + ")";
            close(pair[0]);
            return false;
        }
        socket_ = pair[0];
        pid_ = pid;
        return true;
    }

    void Stop() {
        if (socket_ >= 0) close(socket_);
        socket_ = -1;
        if (pid_ > 0) {
            // It ends as soon as it sees the pair closed.
            for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(1000);
        }
        pid_ = -1;
    }

    bool Receive(PrivStatus* status, int* error, int* fd) {
        pollfd p{socket_, POLLIN, 0};
        if (poll(&p, 1, kPrivReplyMs) != 1 || !(p.revents & POLLIN)) {
            lastFailure = "did not answer";
            Stop();
            return false;
        }
        uint8_t reply[kPrivReplySize + 1];
        iovec io{reply, sizeof reply};
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(socket_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
                std::memcpy(fd, CMSG_DATA(c), sizeof(int));
        if (n <= 0 || !ParsePrivReply(reply, static_cast<std::size_t>(n), status, error)) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
            lastFailure = n == 0 ? "ended without an answer" : "answered with a broken reply";
            Stop();
            return false;
        }
        return true;
    }

    std::mutex mutex_;
    int socket_ = -1;
    pid_t pid_ = -1;
};

Session& TheSession() {
    static Session* session = new Session;  // lives until the program ends
    return *session;
}

}  // namespace

std::string PrivHelperPath() {
    const char* chosen = std::getenv("TARVELO_PRIVD");
    if (chosen && chosen[0] == '/') return chosen;
    return ProgramDirPath(kPrivHelperName);
}

bool AskPrivHelper(const std::vector<uint8_t>& request, PrivStatus* status, int* error, int* fd) {
    return TheSession().Ask(request, status, error, fd);
}

int ObtainRawIcmpSocket(int family) {
    const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    int fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0 || (errno != EPERM && errno != EACCES)) return fd;
    PrivRequest request;
    request.kind = PrivKind::IcmpSocket;
    request.family = family == AF_INET6 ? 6 : 4;
    PrivStatus status = PrivStatus::Failed;
    int error = 0;
    if (!AskPrivHelper(EncodePrivRequest(request), &status, &error, &fd)) return -1;
    if (status == PrivStatus::Ok && fd >= 0) return fd;
    if (fd >= 0) close(fd);
    errno = EPERM;
    return -1;
}

int OpenCaptureThroughHelper(const std::string& device, uint32_t snapLength, uint32_t bufferBytes,
                             const std::vector<BpfInstruction>& filter, PrivStatus* status) {
    PrivRequest request;
    request.kind = PrivKind::Capture;
    request.device = device;
    request.snapLength = snapLength;
    request.bufferBytes = bufferBytes;
    request.filter = filter;
    const std::vector<uint8_t> bytes = EncodePrivRequest(request);
    *status = PrivStatus::Malformed;
    if (bytes.empty()) return -1;
    int error = 0;
    int fd = -1;
    if (!AskPrivHelper(bytes, status, &error, &fd)) {
        *status = PrivStatus::Refused;
        return -1;
    }
    if (*status == PrivStatus::Ok && fd >= 0) return fd;
    if (fd >= 0) close(fd);
    if (*status == PrivStatus::Ok) *status = PrivStatus::Failed;
    return -1;
}

CutOutcome CutThroughHelper(const SocketEntry& s) {
    if (s.protocol != IPPROTO_TCP || (s.family != AF_INET && s.family != AF_INET6)) return CutOutcome::NotPermitted;
    PrivRequest request;
    request.kind = PrivKind::CutTcp;
    request.family = s.family == AF_INET6 ? 6 : 4;
    request.local = s.local;
    request.remote = s.remote;
    request.localPort = s.localPort;
    request.remotePort = s.remotePort;
    request.interfaceIndex = s.interfaceIndex;
    request.cookie = s.cookie;
    const std::vector<uint8_t> bytes = EncodePrivRequest(request);
    PrivStatus status = PrivStatus::Failed;
    int error = 0;
    int fd = -1;
    if (bytes.empty()) return CutOutcome::NotFound;
    if (!AskPrivHelper(bytes, &status, &error, &fd)) return CutOutcome::NotPermitted;
    if (fd >= 0) close(fd);
    switch (status) {
        case PrivStatus::Ok: return CutOutcome::Cut;
        case PrivStatus::Refused: return CutOutcome::NotPermitted;
        case PrivStatus::NotFound: return CutOutcome::NotFound;
        case PrivStatus::Malformed:
        case PrivStatus::Failed: break;
    }
    return CutOutcome::Failed;
}

bool PrivHelperAnswers(std::string* why) {
    PrivRequest request;  // a raw ICMPv4 socket: the cheapest request
    PrivStatus status = PrivStatus::Failed;
    int error = 0;
    int fd = -1;
    if (!AskPrivHelper(EncodePrivRequest(request), &status, &error, &fd)) {
        *why = TheSession().LastFailure();
        return false;
    }
    if (fd >= 0) close(fd);
    if (status != PrivStatus::Ok) {
        *why = status == PrivStatus::Refused ? "runs, but without its capabilities" : "refused the request";
        return false;
    }
    return true;
}
