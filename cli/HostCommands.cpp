// adapters, ports and procs: the Adapters, Active Ports and Process List
// engines, rows as the pages show them.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "cli/Cli.h"
#include "lookup/AdapterReport.h"
#include "procnet/EndpointTable.h"
#include "procnet/ProcessTable.h"
#include "procnet/SnapshotRuns.h"
#include "sys/NetAdapters.h"

namespace {

// The pages' refresh period.
constexpr int kWatchMs = 2000;

std::string MacText(const unsigned char mac[6]) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::string JsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JsonString(items[i]);
    return out + "]";
}

// Runs `once` now and, with --watch, again every period until Ctrl+C.
int Watched(Cli& cli, const Args& args, const std::function<int()>& once) {
    int code = once();
    while (args.Has("--watch") && !cli.stop.SleepFor(std::chrono::milliseconds(kWatchMs))) {
        if (!cli.json) cli.Line("");
        code = once();
    }
    return code;
}

}  // namespace

// ---- adapters ----

const CommandInfo kAdaptersInfo = {"adapters", "", "the network interfaces, as the Adapters page reports them",
                                   {}, {}, 0, 0};

int RunAdapters(Cli& cli, const Args&) {
    std::vector<netadapters::AdapterFacts> adapters;
    std::string error;
    if (!netadapters::ReadAdapters(adapters, &error)) {
        cli.Note("tarvelo-cli adapters: " + error);
        return kExitNothing;
    }
    for (const netadapters::AdapterFacts& a : adapters) {
        std::vector<std::string> v4, masks;
        for (const netadapters::Ipv4Entry& e : a.ipv4) {
            v4.push_back(e.address);
            masks.push_back(e.mask);
        }
        const std::string gateway = a.gateway.empty() ? "N/A" : a.gateway;
        const std::string dhcp = a.dhcpEnabled && !a.dhcpServer.empty() ? a.dhcpServer : "N/A";
        if (!cli.json) {
            std::string addresses;
            for (std::size_t i = 0; i < v4.size(); ++i) addresses += (i ? "," : "") + v4[i];
            std::string v6;
            for (std::size_t i = 0; i < a.ipv6.size(); ++i) v6 += (i ? "," : "") + a.ipv6[i];
            cli.Row({a.name, a.identifier, AdapterTypeName(a.type), MacText(a.mac), addresses,
                     masks.empty() ? "" : masks.front(), gateway, dhcp, v6});
            continue;
        }
        cli.Json(JsonLine("adapter")
                     .Add("name", a.name)
                     .Add("id", a.identifier)
                     .Add("adapter_type", AdapterTypeName(a.type))
                     .Add("type_number", a.type)
                     .Add("mac", MacText(a.mac))
                     .AddRaw("ipv4", JsonArray(v4))
                     .AddRaw("masks", JsonArray(masks))
                     .Add("gateway", gateway)
                     .Add("dhcp_server", dhcp)
                     .AddRaw("ipv6", JsonArray(a.ipv6)));
    }
    if (cli.json) cli.Json(JsonLine("summary").Add("command", "adapters").Add("adapters", static_cast<unsigned>(adapters.size())));
    return adapters.empty() ? kExitNothing : kExitDone;
}

// ---- ports ----

const CommandInfo kPortsInfo = {"ports", "[--watch]", "TCP and UDP endpoints with their owners, as Active Ports lists them",
                                {}, {"--watch"}, 0, 0};

int RunPorts(Cli& cli, const Args& args) {
    return Watched(cli, args, [&cli] {
        auto table = std::make_shared<EndpointTable>();
        table->Refresh();
        EndpointRows rows;
        rows.Apply(DiffEndpoints(nullptr, table));
        for (const EndpointRow& r : rows.Rows()) {
            const char* protocol = r.image == 0 ? "TCP" : "UDP";
            if (!cli.json) {
                std::vector<std::string> cells(r.cells.begin(), r.cells.end());
                cells.insert(cells.begin(), protocol);
                cli.Row(cells);
                continue;
            }
            JsonLine line("endpoint");
            line.Add("protocol", protocol).Add("process", r.cells[0]);
            // The owner's pid, or null when no owner could be read.
            if (r.cells[1] == "-")
                line.AddNull("pid");
            else
                line.Add("pid", static_cast<long long>(r.key.pid));
            cli.Json(line
                         .Add("local", r.cells[2])
                         .Add("remote", r.cells[3])
                         .Add("status", r.cells[4])
                         .Add("path", r.cells[5]));
        }
        if (cli.json)
            cli.Json(JsonLine("summary").Add("command", "ports").Add("endpoints", static_cast<unsigned>(rows.Rows().size())));
        return rows.Rows().empty() ? kExitNothing : kExitDone;
    });
}

// ---- procs ----

const CommandInfo kProcsInfo = {"procs", "[--watch]", "the running processes, as the Process List shows them",
                                {}, {"--watch"}, 0, 0};

int RunProcs(Cli& cli, const Args& args) {
    return Watched(cli, args, [&cli] {
        auto table = std::make_shared<ProcessTable>();
        table->Refresh();
        ProcessRows rows;
        rows.Apply(DiffProcesses(nullptr, table));
        for (const ProcessRow& r : rows.Rows()) {
            if (!cli.json) {
                cli.Row(std::vector<std::string>(r.cells.begin(), r.cells.end()));
                continue;
            }
            cli.Json(JsonLine("process")
                         .Add("name", r.cells[0])
                         .Add("pid", static_cast<long long>(r.key.pid))
                         .Add("size", r.cells[2])
                         .Add("path", r.cells[3]));
        }
        if (cli.json)
            cli.Json(JsonLine("summary").Add("command", "procs").Add("processes", static_cast<unsigned>(rows.Rows().size())));
        return rows.Rows().empty() ? kExitNothing : kExitDone;
    });
}
