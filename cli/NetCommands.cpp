// ping, trace, scan and lookup: the Pinger, Trace Route, Port Scanner and
// NSLookup engines with their pages' texts.
#include <atomic>
#include <map>
#include <mutex>

#include "cli/Cli.h"
#include "icmp/PingRun.h"
#include "icmp/TraceRoute.h"
#include "icmp/TraceRun.h"
#include "icmp/WorldMapData.h"
#include "lookup/NsLookup.h"
#include "portscan/PortList.h"
#include "portscan/ScanRun.h"
#include "portscan/WellKnownPorts.h"

// ---- ping ----

const CommandInfo kPingInfo = {"ping", "HOST [-c COUNT] [-s SIZE]",
                               "echo requests to a host, the Pinger's rows and summary", {"-c", "-s"}, {}, 1, 1};

namespace {

class PingPrinter : public PingSink {
public:
    explicit PingPrinter(Cli& cli) : cli_(cli) {}

    void SetAddress(const std::string& text) override {
        if (shown_ && text == address_) return;
        address_ = text;
        shown_ = true;
        if (!cli_.json) cli_.Line("Address: " + text);
    }
    void SetResults(const std::string& text) override { results_ = text; }
    void SetBusy(bool) override {}
    void ClearRows() override {}
    void AddRow(const PingRow& row) override {
        const bool lost = row.from == "-Lost-";
        ++sent_;
        if (!lost) ++received_;
        if (!cli_.json) return cli_.Row({row.from, RowBytesText(row), RowTimeText(row), RowTtlText(row)});
        JsonLine line(lost ? "lost" : "reply");
        line.Add("seq", sent_);
        if (!lost) line.Add("from", row.from).Add("bytes", row.bytes).Add("time_ms", row.timeMs).Add("ttl", row.ttl);
        cli_.Json(line);
    }
    void SocketRefused() override { refused_ = true; }

    int Finish(const std::string& host, bool stopped) {
        if (stopped || results_ == "Processing...")
            results_ = "Recv [" + std::to_string(received_) + "], Lost [" + std::to_string(sent_ - received_) + "].";
        if (!cli_.json) {
            cli_.Line("Final Results: " + results_);
        } else {
            cli_.Json(JsonLine("summary")
                          .Add("command", "ping")
                          .Add("host", host)
                          .Add("address", address_)
                          .Add("sent", sent_)
                          .Add("received", received_)
                          .Add("lost", sent_ - received_)
                          .Add("stopped", stopped)
                          .Add("results", results_));
        }
        if (refused_) return kExitRefused;
        return received_ > 0 ? kExitDone : kExitNothing;
    }

private:
    Cli& cli_;
    std::string address_ = "Unknown", results_;
    int sent_ = 0, received_ = 0;
    bool refused_ = false, shown_ = false;
};

bool CountOption(const Args& args, const char* option, long long low, long long high, long long fallback,
                 long long* value) {
    *value = fallback;
    if (!args.values.count(option)) return true;
    if (ReadNumberIn(args.Value(option), low, high, value)) return true;
    TheCli().Note(std::string("tarvelo-cli: ") + option + " takes a number from " + std::to_string(low) + " to " +
                  std::to_string(high));
    return false;
}

}  // namespace

int RunPing(Cli& cli, const Args& args) {
    long long count = 0, size = 0;
    if (!CountOption(args, "-c", 1, 1000000, 4, &count) || !CountOption(args, "-s", 0, 65502, 32, &size))
        return kExitUsage;
    int loops = 4, dataSize = static_cast<int>(size);
    CorrectPingSettings(loops, dataSize);  // the data size as the page corrects it
    PingPrinter printer(cli);
    RunPing(args.words[0], static_cast<int>(count), dataSize, printer, cli.stop);
    return printer.Finish(args.words[0], cli.stop.StopRequested());
}

// ---- trace ----

const CommandInfo kTraceInfo = {"trace", "HOST [-m MAXHOPS]",
                                "the route to a host, hop by hop with names, times and countries", {"-m"}, {}, 1, 1};

namespace {

class TracePrinter : public TraceSink {
public:
    void AddRow(const TraceRow& row) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.push_back(row);
    }
    void SetCountry(std::size_t row, const HopCountry& country) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (row >= rows_.size()) return;
        rows_[row].code = country.code;
        rows_[row].country = country.name;
        Print(row);
    }
    void SocketRefused() override { refused_ = true; }

    // Rows not printed yet (the run was stopped before their country).
    void PrintRest() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = printed_; i < rows_.size(); ++i) Print(i);
    }
    std::size_t Rows() const { return rows_.size(); }
    bool Refused() const { return refused_; }
    const TraceRow* Last() const { return rows_.empty() ? nullptr : &rows_.back(); }

private:
    void Print(std::size_t i) {
        for (; printed_ <= i && printed_ < rows_.size(); ++printed_) {
            const TraceRow& r = rows_[printed_];
            Cli& cli = TheCli();
            if (!cli.json) {
                cli.Row({r.address, r.times, r.code, r.country});
                continue;
            }
            cli.Json(JsonLine("hop")
                         .Add("hop", static_cast<int>(printed_ + 1))
                         .Add("address", r.address)
                         .Add("times", r.times)
                         .Add("code", r.code)
                         .Add("country", r.country));
        }
    }

    std::mutex mutex_;
    std::vector<TraceRow> rows_;
    std::size_t printed_ = 0;
    std::atomic<bool> refused_{false};
};

}  // namespace

int RunTrace(Cli& cli, const Args& args) {
    long long hops = 30;
    if (!CountOption(args, "-m", 1, 255, 30, &hops)) return kExitUsage;
    TraceSettings settings;
    settings.maxHops = static_cast<uint8_t>(hops);
    WorldMapData countries;
    const bool loaded = countries.Load(WorldMapRangesPath(), WorldMapCountriesPath(), WorldMapRanges6Path());
    TracePrinter printer;
    LoadIcmpService();
    RunTrace(args.words[0], settings, loaded ? &countries : nullptr, printer, cli.stop);
    UnloadIcmpService();
    printer.PrintRest();
    if (cli.json)
        cli.Json(JsonLine("summary")
                     .Add("command", "trace")
                     .Add("host", args.words[0])
                     .Add("hops", static_cast<int>(printer.Rows()))
                     .Add("stopped", cli.stop.StopRequested()));
    if (printer.Refused()) return kExitRefused;
    return printer.Rows() > 0 ? kExitDone : kExitNothing;
}

// ---- scan ----

const CommandInfo kScanInfo = {"scan", "HOST PORTS [--fast] [--alive]",
                               "TCP connections to a list of ports (\"21-25,80\"), the Port Scanner's table",
                               {}, {"--fast", "--alive"}, 2, 2};

namespace {

const char* StateWord(PortAnswer answer) {
    switch (answer) {
    case PortAnswer::Open: return "open";
    case PortAnswer::Refused: return "closed";
    case PortAnswer::Silent: return "filtered";
    case PortAnswer::Stopped: break;
    }
    return "stopped";
}

class ScanPrinter : public ScanSink {
public:
    ScanPrinter(Cli& cli, bool aliveOnly, std::size_t total) : cli_(cli), aliveOnly_(aliveOnly), total_(total) {}

    void AddressNotFound() override { notFound_ = true; }
    void ProbeBegun(int, int) override {}
    void ProbeEnded(int, int, PortState) override {}
    void ProbeAnswered(int, int port, PortState state, PortAnswer answer) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[StateWord(answer)];
        cli_.Progress(std::to_string(++done_) + " of " + std::to_string(total_) + " ports");
        if (state == PortState::Stopped || (aliveOnly_ && state != PortState::Alive)) return;
        const PortNaming naming = LookUpPort(port);
        const std::string status = state == PortState::Alive ? "Alive" : "Offline";
        if (!cli_.json) return cli_.Row({std::to_string(port), status, naming.name, naming.description});
        cli_.Json(JsonLine("port")
                      .Add("port", port)
                      .Add("state", StateWord(answer))
                      .Add("status", status)
                      .Add("service", naming.name)
                      .Add("description", naming.description));
    }

    int Finish(const std::string& host) {
        if (notFound_) cli_.Note("Cannot find a hostname!");
        const int open = counts_["open"];
        if (cli_.json)
            cli_.Json(JsonLine("summary")
                          .Add("command", "scan")
                          .Add("host", host)
                          .Add("found", !notFound_)
                          .Add("ports", static_cast<unsigned>(total_))
                          .Add("open", open)
                          .Add("closed", counts_["closed"])
                          .Add("filtered", counts_["filtered"])
                          .Add("stopped", TheCli().stop.StopRequested()));
        else
            cli_.Note("Alive " + std::to_string(open) + " of " + std::to_string(done_) + " ports scanned.");
        return open > 0 ? kExitDone : kExitNothing;
    }

private:
    Cli& cli_;
    const bool aliveOnly_;
    const std::size_t total_;
    std::mutex mutex_;
    std::size_t done_ = 0;
    std::map<std::string, int> counts_;
    bool notFound_ = false;
};

}  // namespace

int RunScan(Cli& cli, const Args& args) {
    const std::string problem = PortListProblem(args.words[1]);
    if (!problem.empty()) {
        cli.Note("tarvelo-cli scan: " + problem);
        return kExitUsage;
    }
    const std::vector<int> ports = ParsePortList(args.words[1]);
    if (ports.empty()) {
        cli.Note("tarvelo-cli scan: no port in \"" + args.words[1] + "\"");
        return kExitUsage;
    }
    ScanOptions options;
    options.fast = args.Has("--fast");
    ScanPrinter printer(cli, args.Has("--alive"), ports.size());
    RunScan(args.words[0], ports, printer, cli.stop, options);
    cli.EndProgress();
    return printer.Finish(args.words[0]);
}

// ---- lookup ----

const CommandInfo kLookupInfo = {"lookup", "NAME|ADDRESS", "a name's addresses or an address's name, NSLookup's report",
                                 {}, {}, 1, 1};

int RunLookup(Cli& cli, const Args& args) {
    const bool answered = RunLookup(args.words[0], [&cli](const std::string& line) {
        // The report's lines carry their own line breaks.
        if (!cli.json) return cli.Bytes(line.data(), line.size());
        cli.Json(JsonLine("line").Add("text", line));
    });
    if (cli.json)
        cli.Json(JsonLine("summary").Add("command", "lookup").Add("query", args.words[0]).Add("found", answered));
    return answered ? kExitDone : kExitNothing;
}
