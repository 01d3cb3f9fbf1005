#include "cli/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::string Args::Value(const std::string& option, const std::string& fallback) const {
    auto it = values.find(option);
    return it == values.end() ? fallback : it->second;
}

bool ParseArgs(const CommandInfo& info, int argc, char** argv, Args* args, std::string* error) {
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.size() < 2 || word[0] != '-') {
            args->words.push_back(word);
        } else if (word == "--json" || word == "--help" || info.flags.count(word)) {
            args->flags.insert(word);
        } else if (info.valued.count(word)) {
            if (i + 1 >= argc) {
                *error = "option " + word + " needs a value";
                return false;
            }
            args->values[word] = argv[++i];
        } else {
            *error = "unknown option " + word;
            return false;
        }
    }
    if (args->Has("--help")) return true;
    if (args->words.size() < info.minWords || args->words.size() > info.maxWords) {
        *error = args->words.size() < info.minWords ? "missing argument" : "too many arguments";
        return false;
    }
    return true;
}

bool ReadNumberIn(const std::string& text, long long low, long long high, long long* value) {
    if (text.empty() || text.size() > 18) return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high) return false;
    *value = n;
    return true;
}

void Cli::WriteOut(const std::string& text) {
    if (progressShown_) {
        std::fputs("\r\033[K", stderr);
        progressShown_ = false;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Cli::Row(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? "\t" : "") + cells[i];
    Line(line);
}

void Cli::Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteOut(text + "\n");
}

void Cli::Bytes(const char* bytes, std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteOut(std::string(bytes, length));
}

void Cli::Json(const JsonLine& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteOut(line.Text() + "\n");
}

void Cli::Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progressShown_) std::fputs("\r\033[K", stderr);
    progressShown_ = false;
    std::fputs((text + "\n").c_str(), stderr);
}

void Cli::Progress(const std::string& text) {
    if (!isatty(STDERR_FILENO)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(("\r\033[K" + text).c_str(), stderr);
    progressShown_ = true;
}

void Cli::EndProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progressShown_) std::fputs("\r\033[K", stderr);
    progressShown_ = false;
}

Cli& TheCli() {
    static Cli cli;
    return cli;
}

const std::vector<CommandInfo>& Commands() {
#define TARVELO_CLI_INFO(Name) k##Name##Info,
    static const std::vector<CommandInfo> infos = {TARVELO_CLI_COMMANDS(TARVELO_CLI_INFO)};
#undef TARVELO_CLI_INFO
    return infos;
}

std::string CommandUsage(const CommandInfo& info) {
    return std::string("usage: tarvelo-cli ") + info.name + " " + info.synopsis + " [--json]\n  " + info.summary +
           "\n";
}

int RunCommand(const std::string& name, int argc, char** argv) {
    using Body = int (*)(Cli&, const Args&);
#define TARVELO_CLI_BODY(Name) {&k##Name##Info, &Run##Name},
    static const std::pair<const CommandInfo*, Body> table[] = {TARVELO_CLI_COMMANDS(TARVELO_CLI_BODY)};
#undef TARVELO_CLI_BODY
    for (const auto& [info, body] : table) {
        if (name != info->name) continue;
        Args args;
        std::string error;
        if (!ParseArgs(*info, argc, argv, &args, &error)) {
            std::fprintf(stderr, "tarvelo-cli %s: %s\n%s", info->name, error.c_str(), CommandUsage(*info).c_str());
            return kExitUsage;
        }
        if (args.Has("--help")) {
            std::fputs(CommandUsage(*info).c_str(), stdout);
            return kExitDone;
        }
        Cli& cli = TheCli();
        cli.json = args.Has("--json");
        const int code = body(cli, args);
        cli.EndProgress();
        return code;
    }
    std::fprintf(stderr, "tarvelo-cli: unknown command '%s' (tarvelo-cli --help lists them)\n", name.c_str());
    return kExitUsage;
}
