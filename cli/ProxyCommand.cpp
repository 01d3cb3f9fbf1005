// proxies: the Proxy Catcher's harvest and check; each row is printed once
// its check has ended.
#include <mutex>

#include "sys/ProgramDir.h"
#include "cli/Cli.h"
#include "proxy/ProxyRun.h"
#include "proxy/ProxySiteList.h"

const CommandInfo kProxiesInfo = {"proxies", "[--site-list FILE]",
                                  "harvests proxies from the listed sites and checks each, as the Proxy Catcher does",
                                  {"--site-list"}, {}, 0, 0};

namespace {

class ProxyPrinter : public ProxyRunSink {
public:
    explicit ProxyPrinter(Cli& cli) : cli_(cli) {}

    void AddRows(const std::vector<ProxyFields>& rows) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.insert(rows_.end(), rows.begin(), rows.end());
    }
    void CheckBegins(int) override {}
    void CheckEnds(int row, bool alive) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
        ++checked_;
        if (alive) ++alive_;
        const ProxyFields& f = rows_[static_cast<std::size_t>(row)];
        const std::string state = alive ? "Alive" : "Offline";
        cli_.Progress(std::to_string(checked_) + " of " + std::to_string(rows_.size()) + " proxies checked");
        if (!cli_.json) return cli_.Row({f.address, std::to_string(f.port), f.protocol, f.anonymity, f.country, state});
        cli_.Json(JsonLine("proxy")
                      .Add("address", f.address)
                      .Add("port", static_cast<int>(f.port))
                      .Add("protocol", f.protocol)
                      .Add("anonymity", f.anonymity)
                      .Add("country", f.country)
                      .Add("state", alive ? "alive" : "offline"));
    }

    int Finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cli_.json)
            cli_.Json(JsonLine("summary")
                          .Add("command", "proxies")
                          .Add("found", static_cast<unsigned>(rows_.size()))
                          .Add("checked", checked_)
                          .Add("alive", alive_)
                          .Add("stopped", cli_.stop.StopRequested()));
        return alive_ > 0 ? kExitDone : kExitNothing;
    }

private:
    Cli& cli_;
    std::mutex mutex_;
    std::vector<ProxyFields> rows_;
    int checked_ = 0, alive_ = 0;
};

}  // namespace

int RunProxies(Cli& cli, const Args& args) {
    const std::string path = args.Value("--site-list", ProxySiteScriptPath(ProgramDirPath("ProxySiteList.dbc")));
    auto sites = std::make_shared<ProxySiteList>();
    std::string why;
    if (!LoadProxySiteList(path, *sites, &why)) {
        // The loader says which file and why (a FIFO or a device is never
        // waited on, a file over the size limit is refused whole).
        cli.Note("tarvelo-cli proxies: " + (why.empty() ? "Cannot read " + path + "." : why));
        return kExitUsage;
    }
    ProxyPrinter printer(cli);
    ProxyRun run(sites);
    run.Run(printer, cli.stop);
    cli.EndProgress();
    return printer.Finish();
}
