#include "icmp/PingRun.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>

#include "icmp/EchoSocket.h"
#include "sys/Clock.h"

namespace {
constexpr unsigned kPauseMs = 20;

std::string Format(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
}  // namespace

std::string RowBytesText(const PingRow& row) { return Format("%d", row.bytes); }
std::string RowTimeText(const PingRow& row) { return Format("%dms", row.timeMs); }
std::string RowTtlText(const PingRow& row) { return Format("%d", row.ttl); }

int ReadFieldNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void CorrectPingSettings(int& loops, int& dataSize) {
    if (dataSize == 0) dataSize = 32;
    if (loops < 4) loops = 4;
    if (dataSize < 8) dataSize = 8;
    // The request must fit one IPv4 datagram.
    if (dataSize > kEchoMaxDataSize) dataSize = kEchoMaxDataSize;
}

namespace {

// The probes of a run; false when the run was stopped. A stop wakes every
// wait at once, and no row follows it.
bool RunProbes(EchoSocket& echo, int loops, int dataSize, PingSink& sink, const StopToken& stop, int& lost) {
    const std::chrono::milliseconds pause(kPauseMs);
    for (int probe = 0; probe < loops; ++probe) {
        if (stop.StopRequested()) return false;
        echo.SendRequest();
        const EchoSocket::Wait wait = echo.WaitForReply(stop.Fd());
        if (wait == EchoSocket::Wait::Stopped || stop.StopRequested()) return false;
        if (wait == EchoSocket::Wait::Lost) {
            ++lost;
            sink.AddRow(PingRow{"-Lost-", 0, 0, 0});
            if (stop.SleepFor(pause)) return false;
            continue;
        }
        const EchoReply reply = echo.TakeReply();
        if (stop.SleepFor(pause)) return false;
        sink.SetAddress(reply.sender);
        sink.AddRow(PingRow{reply.sender, dataSize, reply.timeMs, reply.ttl});
    }
    return true;
}

}  // namespace

void RunPing(const std::string& target, int loops, int dataSize, PingSink& sink, const StopToken& stop) {
    sink.SetResults("Processing...");
    sink.ClearRows();

    EchoSocket echo;
    const EchoSocket::OpenResult opened = echo.Open(target, dataSize);
    if (opened == EchoSocket::OpenResult::NoSocket) {
        // Not the name's fault: it was never looked up.
        sink.SocketRefused();
        sink.SetAddress("Unknown");
        sink.SetResults("Cannot open an ICMP socket!");
        return;
    }
    if (opened != EchoSocket::OpenResult::Opened) {
        sink.SetAddress("Unknown");
        sink.SetResults("Cannot find a hostname!");
        return;
    }
    sink.SetBusy(true);

    int lost = 0;
    if (RunProbes(echo, loops, dataSize, sink, stop, lost)) {
        const EchoStatistics s = echo.Statistics();
        char summary[128];
        std::snprintf(summary, sizeof summary, "Time [%d-%d], TTL [%d-%d], Recv [%d], Lost [%d].", s.minTime,
                      s.maxTime, s.minTtl, s.maxTtl, loops - lost, lost);
        sink.SetResults(summary);
    }
    echo.Close();
    sink.SetBusy(false);
}
