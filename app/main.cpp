#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/PrivilegeCheck.h"
#include "sys/ProgramDir.h"
#include "app/Startup.h"
#include "app/ToolApp.h"

wxIMPLEMENT_APP_NO_MAIN(ToolApp);

namespace {

// `tarvelo ping ...` is `tarvelo-cli ping ...`: a first argument that names
// a command of the command-line front end runs it, from beside this
// program. False when it is no command (or the front end cannot be run).
bool HandToCommandLine(int argc, char** argv) {
    static const char* const commands[] = {"ping",  "trace", "scan",    "lookup",  "whois",  "send",
                                           "adapters", "ports", "procs", "capture", "proxies"};
    if (argc < 2) return false;
    for (const char* command : commands) {
        if (std::strcmp(argv[1], command) != 0) continue;
        const std::string cli = ProgramDirPath("tarvelo-cli");
        std::vector<char*> args(argv, argv + argc);
        args[0] = const_cast<char*>(cli.c_str());
        args.push_back(nullptr);
        execv(cli.c_str(), args.data());
        std::fprintf(stderr, "tarvelo: cannot run %s: %s\n", cli.c_str(), std::strerror(errno));
        std::exit(2);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    HandToCommandLine(argc, argv);
    // The program's own options come first: --help and --version need no
    // display.
    std::vector<std::string> args(argv + 1, argv + argc);
    const LaunchOptions options = ParseLaunchOptions(args);
    switch (options.action) {
        case LaunchOptions::Action::Help:
            std::fputs(UsageText("tarvelo").c_str(), stdout);
            return 0;
        case LaunchOptions::Action::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case LaunchOptions::Action::CheckPrivileges: {
            std::string report;
            const bool ok = CheckPrivileges(&report);
            std::fputs(report.c_str(), stdout);
            return ok ? 0 : 1;
        }
        case LaunchOptions::Action::Error:
            std::fprintf(stderr, "tarvelo: %s\nTry 'tarvelo --help'.\n", options.error.c_str());
            return 2;
        case LaunchOptions::Action::Run:
            break;
    }
    ToolApp::SetStartPage(options.page);
    ToolApp::LogAssertions();

    // GTK gives up obscurely without a display: say what to do instead.
    // A display named with --display is one, also when DISPLAY is unset.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland) && options.display.empty()) {
        std::fprintf(stderr,
                     "tarvelo: no display to open the window on; without one, start it under Xvfb: "
                     "xvfb-run -a %s\n",
                     argv[0]);
        return 1;
    }
    StartFontConfigLoad();
    // The toolkit sees only what is left of the command line.
    std::vector<char*> rest{argv[0]};
    for (const std::string& a : options.rest) rest.push_back(const_cast<char*>(a.c_str()));
    rest.push_back(nullptr);
    int restCount = static_cast<int>(rest.size()) - 1;
    return wxEntry(restCount, rest.data());
}
