// The program's own command-line options, read before any window exists:
// --help and --version answer without a display; --page NAME chooses the
// page the window opens on.
#pragma once

#include <string>
#include <vector>

struct LaunchOptions {
    enum class Action { Run, Help, Version, CheckPrivileges, Error };
    Action action = Action::Run;
    int page = -1;            // position in the page book, -1: the first page
    std::string error;        // what was wrong, for Action::Error
    std::vector<std::string> rest;  // arguments left for the toolkit
    std::string display;      // the toolkit's --display value, when given
};

// The twelve page names, in book order.
const std::vector<std::string>& PageNames();

// The position of the named page: case does not matter, and a space may also
// be written as '-' or left out ("trace-route", "TraceRoute"). -1 when no
// page has that name.
int PageByName(const std::string& name);

// Errors quote what was typed with its control characters (bytes below 32,
// and 127) written as \xNN, so that a typed escape sequence never reaches
// the terminal.
LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args);

std::string UsageText(const std::string& program);
std::string VersionText();
