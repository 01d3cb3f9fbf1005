// whois and send: the whois query run and the TCP Send session run. What
// the peer sends goes to standard output byte for byte; the pages' status
// lines go to standard error (or become JSON events).
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "cli/Cli.h"
#include "tcpsend/TcpSendText.h"
#include "tcpsend/TcpSessionRun.h"
#include "whois/WhoisRun.h"
#include "whois/WhoisTable.h"

namespace {

// A status line of a page without its leading and trailing line breaks.
std::string Trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of('\n');
    if (first == std::string::npos) return std::string();
    return line.substr(first, line.find_last_not_of('\n') - first + 1);
}

}  // namespace

// ---- whois ----

const CommandInfo kWhoisInfo = {"whois", "QUERY [--server SERVER]",
                                "asks a whois server (chosen from the query's suffix unless named)",
                                {"--server"}, {}, 1, 1};

namespace {

const char* EndWord(WhoisEnd end) {
    switch (end) {
        case WhoisEnd::Disconnected: return "disconnected";
        case WhoisEnd::Error: return "error";
        case WhoisEnd::NoResponse: return "no-response";
        case WhoisEnd::TimedOut: return "timed-out";
        case WhoisEnd::HostNotFound: return "host-not-found";
        case WhoisEnd::Stopped: return "stopped";
    }
    return "";
}

class WhoisPrinter : public WhoisSink {
public:
    explicit WhoisPrinter(Cli& cli) : cli_(cli) {}
    void Connected() override {
        if (cli_.json)
            cli_.Json(JsonLine("connected"));
        else
            cli_.Note("--- Connected to Whois server!");
    }
    void Answer(const char* bytes, std::size_t length) override {
        bytes_ += length;
        if (!cli_.json) return cli_.Bytes(bytes, length);
        cli_.Json(JsonLine("data").Add("text", std::string(bytes, length)).Add("length", static_cast<unsigned>(length)));
    }
    void Ended(WhoisEnd end) override { end_ = end; }

    std::size_t bytes_ = 0;
    WhoisEnd end_ = WhoisEnd::Stopped;

private:
    Cli& cli_;
};

}  // namespace

int RunWhois(Cli& cli, const Args& args) {
    const std::string& query = args.words[0];
    std::string server = args.Value("--server");
    if (server.empty()) {
        const std::optional<std::string> found = FindWhoisServer(query);
        if (!found) {
            cli.Note("tarvelo-cli whois: no whois server for \"" + query + "\": name one with --server");
            return kExitUsage;
        }
        server = *found;
    }
    WhoisPrinter printer(cli);
    RunWhois(server, query, WhoisRunLimits(), printer, cli.stop);
    const std::string line = Trimmed(WhoisEndLine(printer.end_));
    if (!cli.json) {
        if (!line.empty()) cli.Note(line);
    } else {
        cli.Json(JsonLine("summary")
                     .Add("command", "whois")
                     .Add("query", query)
                     .Add("server", server)
                     .Add("end", EndWord(printer.end_))
                     .Add("message", line)
                     .Add("bytes", static_cast<unsigned>(printer.bytes_)));
    }
    const bool answered = printer.end_ == WhoisEnd::Disconnected || (printer.end_ == WhoisEnd::Stopped && printer.bytes_);
    return answered ? kExitDone : kExitNothing;
}

// ---- send ----

const CommandInfo kSendInfo = {"send", "HOST PORT [--eol crlf|lf|cr|lfcr|nul]",
                               "TCP Send as a line client: standard input out, the answer to standard output",
                               {"--eol"}, {}, 2, 2};

namespace {

const char* SessionEndWord(TcpSessionEnd end) {
    switch (end) {
        case TcpSessionEnd::HostNotFound: return "host-not-found";
        case TcpSessionEnd::CannotConnect: return "cannot-connect";
        case TcpSessionEnd::ClosedByPeer: return "closed";
        case TcpSessionEnd::Reset: return "error";
        case TcpSessionEnd::Stopped: return "stopped";
    }
    return "";
}

bool ReadEnding(const std::string& word, LineEnding* ending) {
    const std::pair<const char*, LineEnding> names[] = {{"crlf", LineEnding::CrLf}, {"lf", LineEnding::Lf},
                                                       {"cr", LineEnding::Cr},     {"lfcr", LineEnding::LfCr},
                                                       {"nul", LineEnding::Nul}};
    for (const auto& [name, value] : names) {
        if (word != name) continue;
        *ending = value;
        return true;
    }
    return false;
}

class SendPrinter : public TcpSessionSink {
public:
    explicit SendPrinter(Cli& cli) : cli_(cli) {}
    void Connected(const IpAddress& peer) override {
        connected_ = true;
        if (cli_.json)
            cli_.Json(JsonLine("connected").Add("address", peer.Text()));
        else
            cli_.Note("--- Connected!");
    }
    void Received(const char* bytes, std::size_t length) override {
        received_ += length;
        if (!cli_.json) return cli_.Bytes(bytes, length);
        cli_.Json(JsonLine("data").Add("text", std::string(bytes, length)).Add("length", static_cast<unsigned>(length)));
    }
    void SendEnded(bool done) override {
        if (done) return;
        if (cli_.json)
            cli_.Json(JsonLine("send-timeout"));
        else
            cli_.Note("--- Time Out when send data!");
    }
    void Ended(TcpSessionEnd end) override { end_ = end; }

    bool connected_ = false;
    std::size_t received_ = 0;
    TcpSessionEnd end_ = TcpSessionEnd::Stopped;

private:
    Cli& cli_;
};

// Hands standard input to the session, chunk by chunk, with each LF turned
// into the chosen ending; its end ends the session's sending.
void FeedInput(std::shared_ptr<TcpSessionInput> input, LineEnding ending) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        input->Send(EncodeForSending(std::string(buffer, static_cast<std::size_t>(n)), ending));
    }
    input->EndInput();
}

}  // namespace

int RunSend(Cli& cli, const Args& args) {
    const std::string& host = args.words[0];
    const std::optional<uint16_t> port = PortToConnect(args.words[1]);
    if (!port) {
        cli.Note("tarvelo-cli send: " + Trimmed(RefusedPortLine(args.words[1])));
        return kExitUsage;
    }
    LineEnding ending = LineEnding::CrLf;
    if (args.values.count("--eol") && !ReadEnding(args.Value("--eol"), &ending)) {
        cli.Note("tarvelo-cli send: --eol takes crlf, lf, cr, lfcr or nul");
        return kExitUsage;
    }
    if (!cli.json) cli.Note("--- Trying to connect \"" + host + "\" port:" + std::to_string(*port));
    // The reader may block in read() for ever: it is left behind at exit.
    auto input = std::make_shared<TcpSessionInput>();
    std::thread(FeedInput, input, ending).detach();
    SendPrinter printer(cli);
    RunTcpSession(host, *port, *input, 10000, printer, cli.stop);
    const std::string line = Trimmed(TcpSessionEndLine(printer.end_));
    if (!cli.json) {
        if (!line.empty()) cli.Note(line);
    } else {
        cli.Json(JsonLine("summary")
                     .Add("command", "send")
                     .Add("host", host)
                     .Add("port", static_cast<int>(*port))
                     .Add("connected", printer.connected_)
                     .Add("end", SessionEndWord(printer.end_))
                     .Add("message", line)
                     .Add("bytes", static_cast<unsigned>(printer.received_)));
    }
    if (!printer.connected_ || printer.end_ == TcpSessionEnd::Reset) return kExitNothing;
    return kExitDone;
}
