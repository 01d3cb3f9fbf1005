#include "sys/TcpClient.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Milliseconds to wait for poll: until the deadline, at most a day.
int PollMs(SteadyTime deadline) {
    if (deadline == NoDeadline()) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>(left + 1, 24LL * 3600 * 1000));
}

bool Passed(SteadyTime deadline) { return deadline != NoDeadline() && std::chrono::steady_clock::now() >= deadline; }

struct LookupShared {
    std::mutex mutex;
    std::optional<IpAddress> address;
    StopToken done;  // raised once the answer is in
};

}  // namespace

LookupResult LookUpHost(const std::string& host, SteadyTime deadline, const StopToken& stop, IpAddress* address) {
    if (std::optional<IpAddress> literal = ParseIpLiteral(host)) {
        *address = *literal;
        return LookupResult::Found;
    }
    auto shared = std::make_shared<LookupShared>();
    // The look-up's own worker ignores stops: the resolver cannot be ended.
    const bool started = StartWorker([shared, host](const StopToken&) {
        std::optional<IpAddress> found = ResolveForConnect(host);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->address = found;
        }
        shared->done.RequestStop();
    });
    if (!started) return LookupResult::NoWorker;
    for (;;) {
        if (shared->done.StopRequested()) break;
        if (stop.StopRequested()) return LookupResult::Stopped;
        if (Passed(deadline)) return LookupResult::TimedOut;
        pollfd fds[2] = {{shared->done.Fd(), POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
        const int ms = PollMs(deadline);
        poll(fds, 2, fds[0].fd < 0 || fds[1].fd < 0 ? std::min(ms < 0 ? 20 : ms, 20) : ms);
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->address) return LookupResult::NotFound;
    *address = *shared->address;
    return LookupResult::Found;
}

TcpClient::Opened TcpClient::Open(const std::string& host, uint16_t port, SteadyTime deadline,
                                  const StopToken& stop) {
    Close();
    switch (LookUpHost(host, deadline, stop, &peer_)) {
        case LookupResult::Found: break;
        case LookupResult::NotFound: return Opened::HostNotFound;
        case LookupResult::TimedOut: return Opened::TimedOut;
        case LookupResult::Stopped: return Opened::Stopped;
        case LookupResult::NoWorker: return Opened::CannotConnect;
    }
    if (stop.StopRequested()) return Opened::Stopped;
    if (!probe_->Start(peer_, port)) return Opened::CannotConnect;
    for (;;) {
        const TcpProbe::State state = probe_->Poll();
        if (state == TcpProbe::State::Failed) return Opened::CannotConnect;
        if (state == TcpProbe::State::Established) break;
        if (stop.StopRequested()) return Opened::Stopped;
        if (Passed(deadline)) return Opened::TimedOut;
        const int ms = PollMs(deadline);
        // Slices keep a stop seen even where the token has no descriptor.
        probe_->Wait(stop.Fd() >= 0 && ms >= 0 ? ms : (ms < 0 ? 1000 : std::min(ms, 1000)), stop.Fd(), true);
    }
    stream_ = TcpStream(probe_->Descriptor());
    return stream_.IsOpen() ? Opened::Connected : Opened::CannotConnect;
}

TcpClient::Event TcpClient::Wait(SteadyTime deadline, const StopToken& stop, std::string* data, bool read,
                                 bool wantWrite, int wakeFd, std::size_t maxRead) {
    for (;;) {
        if (stop.StopRequested()) return Event::Stopped;
        if (read) {
            const std::size_t had = data->size();
            data->resize(had + maxRead);
            std::size_t n = 0;
            const TcpStream::Status status = stream_.Read(&(*data)[had], maxRead, &n);
            data->resize(had + n);
            if (status == TcpStream::Status::Data) return Event::Data;
            if (status == TcpStream::Status::Closed) return Event::Closed;
            if (status == TcpStream::Status::Failed) return Event::Reset;
        }
        if (Passed(deadline)) return Event::TimedOut;
        pollfd fds[3];
        nfds_t n = 0;
        short events = (read ? POLLIN : 0) | (wantWrite ? POLLOUT : 0);
        fds[n++] = {probe_->Descriptor(), events, 0};
        fds[n++] = {stop.Fd(), POLLIN, 0};
        if (wakeFd >= 0) fds[n++] = {wakeFd, POLLIN, 0};
        int ms = PollMs(deadline);
        if (stop.Fd() < 0) ms = ms < 0 ? 20 : std::min(ms, 20);
        if (poll(fds, n, ms) <= 0) continue;
        if (wakeFd >= 0 && (fds[2].revents & POLLIN)) return Event::Woken;
        if (wantWrite && (fds[0].revents & POLLOUT)) return Event::Writable;
        // An error or hang-up with reading off still ends the wait.
        if (!read && (fds[0].revents & (POLLERR | POLLHUP))) return Event::Reset;
    }
}

long TcpClient::Write(const char* bytes, std::size_t length) { return stream_.Write(bytes, length); }

void TcpClient::ShutdownWrite() {
    if (probe_->Descriptor() >= 0) shutdown(probe_->Descriptor(), SHUT_WR);
}

void TcpClient::Close() {
    stream_ = TcpStream();
    probe_ = std::make_unique<TcpProbe>();
}
