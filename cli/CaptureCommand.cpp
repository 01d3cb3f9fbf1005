// capture: the Sniffer's capture, decoder and display filters, rows or
// JSON to standard output, or the frames to a capture file; -r decodes a
// capture file without capturing.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "capture/CaptureLoop.h"
#include "capture/FilterFile.h"
#include "capture/FrameFiles.h"
#include "cli/Cli.h"
#include "sys/PacketCapture.h"

const CommandInfo kCaptureInfo = {
    "capture", "[-i DEVICE] [-c COUNT] [-a SECONDS] [-w FILE] [-f FILTERFILE] | -r FILE [-f FILTERFILE]",
    "the Sniffer's rows: frames captured on a device, or read from a capture file",
    {"-i", "-c", "-a", "-w", "-f", "-r"}, {}, 0, 0};

namespace {

constexpr int kCaptureBufferBytes = 8 * 1024 * 1024;

std::string Field(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Prints the frames as they enter the store; ends the run after `limit`.
class CapturePrinter : public CaptureSink {
public:
    CapturePrinter(Cli& cli, CaptureStores& stores, long long limit, bool quiet)
        : cli_(cli), stores_(stores), limit_(limit), quiet_(quiet) {}

    void Stored(std::size_t count) override {
        FrameRecord r;
        for (; printed_ < count && (limit_ <= 0 || static_cast<long long>(printed_) < limit_); ++printed_) {
            if (!stores_.frames.Record(printed_, r)) break;
            if (!quiet_) Print(printed_ + 1, r);
        }
        if (limit_ > 0 && static_cast<long long>(printed_) >= limit_) cli_.stop.RequestStop();
        if (quiet_) cli_.Progress(std::to_string(printed_) + " frames");
    }
    void Lost(uint64_t frames) override { lost_ = frames; }
    void Refused(const std::string&) override { refused_ = true; }

    std::size_t printed_ = 0;
    uint64_t lost_ = 0;
    bool refused_ = false;

private:
    void Print(std::size_t number, const FrameRecord& r) {
        char time[32];
        std::snprintf(time, sizeof time, "%d:%02d:%02d", r.time.tm_hour, r.time.tm_min, r.time.tm_sec);
        const std::string type = Field(r.frameType, sizeof r.frameType), protocol = Field(r.protocol, sizeof r.protocol),
                          source = Field(r.source, sizeof r.source),
                          destination = Field(r.destination, sizeof r.destination),
                          information = Field(r.information, sizeof r.information);
        if (!cli_.json)
            return cli_.Row({std::to_string(number), time, std::to_string(r.length), type, protocol, source, destination,
                             information});
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "%lld.%06d", static_cast<long long>(r.seconds), r.microseconds);
        cli_.Json(JsonLine("frame")
                      .Add("number", static_cast<unsigned>(number))
                      .Add("time", time)
                      .AddRaw("timestamp", stamp)
                      .Add("length", r.length)
                      .Add("frame_type", type)
                      .Add("protocol", protocol)
                      .Add("source", source)
                      .Add("destination", destination)
                      .Add("information", information));
    }

    Cli& cli_;
    CaptureStores& stores_;
    const long long limit_;
    const bool quiet_;
};

// Reads a filter file (capture/FilterFile.h) into the store.
bool LoadFilters(const std::string& path, FilterStore& filters, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<FilterLine> lines;
    if (!ParseFilterFile(text.str(), &lines, error)) {
        *error = path + ": " + *error;
        return false;
    }
    for (const FilterLine& line : lines) {
        if (filters.Add(line.text, line.permit) < 0) {
            *error = "cannot set the filters of " + path;
            return false;
        }
    }
    return true;
}

int Summary(Cli& cli, const CapturePrinter& printer, const std::string& source, const std::string& message) {
    if (!message.empty()) cli.Note(message);
    if (cli.json)
        cli.Json(JsonLine("summary")
                     .Add("command", "capture")
                     .Add("source", source)
                     .Add("frames", static_cast<unsigned>(printer.printed_))
                     .Add("lost", printer.lost_)
                     .Add("message", message));
    else if (printer.lost_)
        cli.Note(std::to_string(printer.lost_) + (printer.lost_ == 1 ? " frame" : " frames") + " lost by the kernel");
    if (printer.refused_) return kExitRefused;
    return printer.printed_ > 0 ? kExitDone : kExitNothing;
}

}  // namespace

int RunCapture(Cli& cli, const Args& args) {
    long long count = 0, seconds = 0;
    if ((args.values.count("-c") && !ReadNumberIn(args.Value("-c"), 1, 1LL << 40, &count)) ||
        (args.values.count("-a") && !ReadNumberIn(args.Value("-a"), 1, 1LL << 30, &seconds))) {
        cli.Note("tarvelo-cli capture: -c and -a take a whole number above 0");
        return kExitUsage;
    }
    auto stores = std::make_shared<CaptureStores>();
    std::string error;
    if (args.values.count("-f") && !LoadFilters(args.Value("-f"), stores->filters, &error)) {
        cli.Note("tarvelo-cli capture: " + error);
        return kExitUsage;
    }
    const bool writing = args.values.count("-w") > 0;
    CapturePrinter printer(cli, *stores, count, writing);

    if (args.values.count("-r")) {
        const std::string path = args.Value("-r");
        const PcapLoadResult result = LoadPcapFile(path, *stores, cli.stop, printer);
        const bool unusable = result.status == PcapLoadResult::Status::CannotOpen ||
                              result.status == PcapLoadResult::Status::NotEthernet;
        const int code = Summary(cli, printer, path, PcapLoadMessage(result, path));
        return unusable ? kExitUsage : code;
    }

    std::string device = args.Value("-i");
    if (device.empty()) {
        const std::vector<CaptureDevice> devices = ListCaptureDevices();
        const int chosen = ChooseDefaultDevice(devices);
        if (chosen < 0) {
            cli.Note("tarvelo-cli capture: no device to capture on (-i names one)");
            return kExitRefused;
        }
        device = devices[static_cast<std::size_t>(chosen)].name;
    }
    std::thread timer;
    if (seconds > 0)
        timer = std::thread([&cli, seconds] {
            if (!cli.stop.SleepFor(std::chrono::seconds(seconds))) cli.stop.RequestStop();
        });
    RunCapture(device, kCaptureBufferBytes, *stores, cli.stop, printer);
    cli.stop.RequestStop();
    if (timer.joinable()) timer.join();
    std::string message;
    if (writing) {
        // The frames counted, not those a last read brought beyond -c.
        std::vector<std::size_t> counted(printer.printed_);
        for (std::size_t i = 0; i < counted.size(); ++i) counted[i] = i;
        const PcapSaveResult saved =
            counted.empty() ? PcapSaveResult{} : SaveStoreAsPcap(stores->frames, args.Value("-w"), counted);
        if (!counted.empty() && !saved.ok) message = "Cannot write " + args.Value("-w") + ": " + saved.error;
    }
    if (printer.printed_ == 0 && !printer.refused_ && message.empty()) message = "No frames from " + device + ".";
    return Summary(cli, printer, device, message);
}
