#include "whois/WhoisRun.h"

#include <algorithm>

#include "sys/TcpClient.h"
#include "whois/WhoisTable.h"

const char* WhoisEndLine(WhoisEnd end) {
    switch (end) {
        case WhoisEnd::Disconnected: return "\n--- Disconnected by Server!\n";
        case WhoisEnd::Error: return "\n--- Error!\n";
        case WhoisEnd::NoResponse: return "--- Error, Server doesnt respond!\n";
        case WhoisEnd::TimedOut: return "\n--- Time out!\n";
        case WhoisEnd::HostNotFound: return "\n--- Host not found!\n";
        case WhoisEnd::Stopped: return "";
    }
    return "";
}

namespace {

WhoisEnd EndOfOpening(TcpClient::Opened opened) {
    switch (opened) {
        case TcpClient::Opened::HostNotFound: return WhoisEnd::HostNotFound;
        case TcpClient::Opened::Stopped: return WhoisEnd::Stopped;
        default: return WhoisEnd::TimedOut;  // refused, unreachable or silent: the server cannot be reached
    }
}

// Sends the whole question, waiting up to waitMs for each next piece.
WhoisEnd SendQuestion(TcpClient& client, const std::string& question, int waitMs, const StopToken& stop,
                      bool* sent) {
    std::size_t done = 0;
    SteadyTime deadline = DeadlineIn(waitMs);
    std::string unused;
    while (done < question.size()) {
        const long n = client.Write(question.data() + done, question.size() - done);
        if (n < 0) return WhoisEnd::Error;
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            deadline = DeadlineIn(waitMs);
            continue;
        }
        switch (client.Wait(deadline, stop, &unused, false, true)) {
            case TcpClient::Event::Stopped: return WhoisEnd::Stopped;
            case TcpClient::Event::TimedOut: return WhoisEnd::NoResponse;
            case TcpClient::Event::Reset: return WhoisEnd::Error;
            default: break;
        }
    }
    *sent = true;
    return WhoisEnd::Disconnected;
}

WhoisEnd ReadAnswer(TcpClient& client, const WhoisRunLimits& limits, WhoisSink& sink, const StopToken& stop) {
    const SteadyTime whole = DeadlineIn(limits.answerMs);
    std::string data;
    for (;;) {
        data.clear();
        const SteadyTime next = std::min(whole, DeadlineIn(limits.waitMs));
        switch (client.Wait(next, stop, &data)) {
            case TcpClient::Event::Data: sink.Answer(data.data(), data.size()); break;
            case TcpClient::Event::Closed: return WhoisEnd::Disconnected;
            case TcpClient::Event::Reset: return WhoisEnd::Error;
            case TcpClient::Event::Stopped: return WhoisEnd::Stopped;
            default: return WhoisEnd::TimedOut;
        }
    }
}

WhoisEnd Query(const std::string& server, const std::string& query, const WhoisRunLimits& limits, WhoisSink& sink,
               const StopToken& stop, uint16_t port) {
    TcpClient client;
    const TcpClient::Opened opened = client.Open(server, port, DeadlineIn(limits.waitMs), stop);
    if (opened != TcpClient::Opened::Connected) return EndOfOpening(opened);
    sink.Connected();
    bool sent = false;
    const WhoisEnd sending = SendQuestion(client, WhoisQuestion(query), limits.waitMs, stop, &sent);
    if (!sent) return sending;
    return ReadAnswer(client, limits, sink, stop);
}

}  // namespace

void RunWhois(const std::string& server, const std::string& query, const WhoisRunLimits& limits, WhoisSink& sink,
              const StopToken& stop, uint16_t port) {
    const WhoisEnd end = Query(server, query, limits, sink, stop, port);
    sink.Ended(stop.StopRequested() ? WhoisEnd::Stopped : end);
}
