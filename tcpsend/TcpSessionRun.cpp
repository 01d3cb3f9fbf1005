#include "tcpsend/TcpSessionRun.h"

#include <utility>

#include "sys/TcpClient.h"

const char* TcpSessionEndLine(TcpSessionEnd end) {
    switch (end) {
        case TcpSessionEnd::HostNotFound: return "\n--- Host not found!\n";
        case TcpSessionEnd::CannotConnect: return "\n--- Cannot connect!\n";
        case TcpSessionEnd::ClosedByPeer: return "\n--- Disconnected by server!\n";
        case TcpSessionEnd::Reset: return "\n--- Error!\n";
        case TcpSessionEnd::Stopped: return "";
    }
    return "";
}

void TcpSessionInput::Send(std::string bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sends_.push_back(std::move(bytes));
    }
    wake_.Raise();
}

void TcpSessionInput::EndInput() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    wake_.Raise();
}

// The connected session: reads while it sends, one send at a time.
class TcpSessionLoop {
public:
    TcpSessionLoop(TcpClient& client, TcpSessionInput& input, int sendWaitMs, TcpSessionSink& sink,
                   const StopToken& stop)
        : client_(client), input_(input), sendWaitMs_(sendWaitMs), sink_(sink), stop_(stop) {}

    TcpSessionEnd Run() {
        for (;;) {
            TakeNextSend();
            if (!sending_ && inputEnded_ && !shutDown_) {
                client_.ShutdownWrite();
                shutDown_ = true;
            }
            if (sending_ && !WriteSome()) return TcpSessionEnd::Reset;
            data_.clear();
            const SteadyTime deadline = sending_ ? progressDeadline_ : NoDeadline();
            const TcpClient::Event event =
                client_.Wait(deadline, stop_, &data_, true, sending_, input_.wake_.Fd());
            switch (event) {
                case TcpClient::Event::Data: sink_.Received(data_.data(), data_.size()); break;
                case TcpClient::Event::Closed: return TcpSessionEnd::ClosedByPeer;
                case TcpClient::Event::Reset: return TcpSessionEnd::Reset;
                case TcpClient::Event::Stopped: return TcpSessionEnd::Stopped;
                case TcpClient::Event::TimedOut: EndSend(false); break;
                case TcpClient::Event::Woken: input_.wake_.Reset(); break;
                case TcpClient::Event::Writable: break;
            }
        }
    }

private:
    void TakeNextSend() {
        if (sending_) return;
        std::lock_guard<std::mutex> lock(input_.mutex_);
        inputEnded_ = input_.ended_;
        if (input_.sends_.empty()) return;
        pending_ = std::move(input_.sends_.front());
        input_.sends_.pop_front();
        sent_ = 0;
        sending_ = true;
        progressDeadline_ = DeadlineIn(sendWaitMs_);
    }

    // False when the connection broke.
    bool WriteSome() {
        while (sent_ < pending_.size()) {
            const long n = client_.Write(pending_.data() + sent_, pending_.size() - sent_);
            if (n < 0) return false;
            if (n == 0) return true;
            sent_ += static_cast<std::size_t>(n);
            progressDeadline_ = DeadlineIn(sendWaitMs_);
        }
        EndSend(true);
        return true;
    }

    void EndSend(bool done) {
        sending_ = false;
        pending_.clear();
        sink_.SendEnded(done);
        // What is queued next goes on the next turn of the loop.
        input_.wake_.Raise();
    }

    TcpClient& client_;
    TcpSessionInput& input_;
    const int sendWaitMs_;
    TcpSessionSink& sink_;
    const StopToken& stop_;
    std::string data_, pending_;
    std::size_t sent_ = 0;
    bool sending_ = false, inputEnded_ = false, shutDown_ = false;
    SteadyTime progressDeadline_;
};

namespace {

TcpSessionEnd Session(const std::string& host, uint16_t port, TcpSessionInput& input, int sendWaitMs,
                      TcpSessionSink& sink, const StopToken& stop, int connectMs) {
    TcpClient client;
    const SteadyTime deadline = connectMs > 0 ? DeadlineIn(connectMs) : NoDeadline();
    switch (client.Open(host, port, deadline, stop)) {
        case TcpClient::Opened::Connected: break;
        case TcpClient::Opened::HostNotFound: return TcpSessionEnd::HostNotFound;
        case TcpClient::Opened::Stopped: return TcpSessionEnd::Stopped;
        default: return TcpSessionEnd::CannotConnect;
    }
    sink.Connected(client.Peer());
    return TcpSessionLoop(client, input, sendWaitMs, sink, stop).Run();
}

}  // namespace

void RunTcpSession(const std::string& host, uint16_t port, TcpSessionInput& input, int sendWaitMs,
                   TcpSessionSink& sink, const StopToken& stop, int connectMs) {
    const TcpSessionEnd end = Session(host, port, input, sendWaitMs, sink, stop, connectMs);
    sink.Ended(stop.StopRequested() ? TcpSessionEnd::Stopped : end);
}
