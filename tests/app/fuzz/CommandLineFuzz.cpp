// libFuzzer target for the program's command line: the input split on NUL
// bytes into arguments, read as the program reads its options. Besides
// surviving any arguments: an error always says what was wrong; a chosen
// page is one of the twelve and found again by its own name; the arguments
// left for the toolkit are arguments given, in their order, none of them
// an option of the program's own (unless it is the value of --display);
// and --help, --version and --check-privileges answer only when given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool Given(const std::vector<std::string>& args, std::initializer_list<const char*> words) {
    for (const std::string& a : args)
        for (const char* w : words)
            if (a == w) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    if (size > 0) {
        const std::string input(reinterpret_cast<const char*>(data), size);
        std::size_t start = 0;
        for (;;) {
            const std::size_t nul = input.find('\0', start);
            args.push_back(input.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
            if (nul == std::string::npos) break;
            start = nul + 1;
        }
    }
    const LaunchOptions o = ParseLaunchOptions(args);
    using Action = LaunchOptions::Action;

    Check((o.action == Action::Error) == !o.error.empty());
    Check(o.page >= -1 && o.page < static_cast<int>(PageNames().size()));
    if (o.page >= 0) Check(PageByName(PageNames()[static_cast<std::size_t>(o.page)]) == o.page);
    if (o.action == Action::Help) Check(Given(args, {"--help", "-h"}));
    if (o.action == Action::Version) Check(Given(args, {"--version"}));
    if (o.action == Action::CheckPrivileges) Check(Given(args, {"--check-privileges"}));
    if (o.action == Action::Run) {
        // What the toolkit gets is a subsequence of the arguments; one of
        // the program's own options among it can only be the value of
        // --display.
        std::size_t next = 0;
        for (const std::string& r : o.rest) {
            while (next < args.size() && args[next] != r) ++next;
            Check(next < args.size());
            ++next;
            const bool own = r == "--help" || r == "-h" || r == "--version" || r == "--check-privileges" ||
                             r.compare(0, 6, "--page") == 0;
            Check(!own || (next >= 2 && args[next - 2] == "--display"));
        }
    }
    return 0;
}
