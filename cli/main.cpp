// tarvelo-cli: the tools of Tarvelo Professional from a shell, over the
// same engines as the window, with no GUI library at all.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Cli.h"
#include "sys/Version.h"

namespace {

void OnSignal(int) { TheCli().stop.RequestStop(); }

void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void PrintHelp() {
    std::puts("usage: tarvelo-cli COMMAND [ARGUMENTS] [--json]\n"
              "       tarvelo-cli --version\n\ncommands:");
    for (const CommandInfo& info : Commands()) std::printf("  %-9s %s\n", info.name, info.summary);
    std::puts("\n'tarvelo-cli COMMAND --help' tells a command's arguments; tarvelo-cli(1) tells all.\n"
              "Exit codes: 0 done, 1 no answer / nothing alive / not found, 2 usage error,\n"
              "3 privileges refused.");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintHelp();
        return kExitUsage;
    }
    const std::string first = argv[1];
    if (first == "--version" || first == "-V") {
        std::printf("tarvelo-cli %s\n", TARVELO_VERSION);
        return kExitDone;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        PrintHelp();
        return kExitDone;
    }
    // The stop token's descriptor exists before any signal can come.
    TheCli();
    CatchSignals();
    return RunCommand(first, argc - 2, argv + 2);
}
