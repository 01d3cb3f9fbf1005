// The command-line front end's shared parts: the parsed command line, the
// exit codes, the stop that Ctrl+C raises, and output that any run thread
// may write (whole lines, never interleaved). GUI-free; links only the
// engine library.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "sys/Worker.h"

// Exit codes, documented in tarvelo-cli(1).
enum ExitCode {
    kExitDone = 0,     // the command ran and found what it looked for
    kExitNothing = 1,  // no answer, nothing alive, not found, or a failure of the peer
    kExitUsage = 2,    // the command line is wrong, or a file cannot be used
    kExitRefused = 3,  // the system refused the privileges the command needs
};

// What a command accepts: options that take a value and flags that do not
// (both spelled with their dashes), and how many words it takes.
struct CommandInfo {
    const char* name;
    const char* synopsis;  // "HOST [-c N] [-s SIZE]"
    const char* summary;   // one line
    std::set<std::string> valued;
    std::set<std::string> flags;
    std::size_t minWords = 0, maxWords = 0;
};

struct Args {
    std::vector<std::string> words;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
    std::string Value(const std::string& option, const std::string& fallback = std::string()) const;
};

// Parses argv after the command's name; false with *error set on a word
// the command does not take. "--json" and "--help" are flags of every
// command.
bool ParseArgs(const CommandInfo& info, int argc, char** argv, Args* args, std::string* error);

// A whole decimal number in [low, high]; false for anything else.
bool ReadNumberIn(const std::string& text, long long low, long long high, long long* value);

class Cli {
public:
    bool json = false;
    // Raised by SIGINT and SIGTERM: every run ends at its next step and the
    // command prints what it found and its summary.
    StopToken stop;

    // Human output: a line of cells joined by tabs (as the lists copy them).
    void Row(const std::vector<std::string>& cells);
    void Line(const std::string& text);
    // Bytes to standard output exactly as they are.
    void Bytes(const char* bytes, std::size_t length);
    void Json(const JsonLine& line);
    // A message on standard error (always).
    void Note(const std::string& text);
    // Progress on standard error, only when it is a terminal; overwritten
    // by the next progress and cleared by EndProgress.
    void Progress(const std::string& text);
    void EndProgress();

private:
    void WriteOut(const std::string& text);
    std::mutex mutex_;
    bool progressShown_ = false;
};

// The process's one front end (its stop is the signal handlers').
Cli& TheCli();

int RunCommand(const std::string& name, int argc, char** argv);
const std::vector<CommandInfo>& Commands();
std::string CommandUsage(const CommandInfo& info);

// Each command: its info and its body.
#define TARVELO_CLI_COMMANDS(X) \
    X(Ping) X(Trace) X(Scan) X(Lookup) X(Whois) X(Send) X(Adapters) X(Ports) X(Procs) X(Capture) X(Proxies)
#define TARVELO_CLI_DECLARE(Name) \
    extern const CommandInfo k##Name##Info; \
    int Run##Name(Cli& cli, const Args& args);
TARVELO_CLI_COMMANDS(TARVELO_CLI_DECLARE)
#undef TARVELO_CLI_DECLARE
