// Names files that lie beside the executable, and the user's own copies of
// them. Every call returns a fresh string: nothing is shared between calls,
// so any thread may call at any time. Reads /proc/self/exe and the file
// system; never blocks on anything but those.
#pragma once

#include <string>

// The path cut just after its last '/' or '\\' (whichever lies further
// right); the whole path when it has neither.
std::string CutAfterLastSeparator(const std::string& path);

// The folder the executable really lies in (a symlinked launcher is
// followed), with its closing '/'; empty when /proc/self/exe cannot be read.
std::string ProgramDir();

// The full path of `name` beside the executable (`name` alone when the
// executable's folder is unknown).
std::string ProgramDirPath(const char* name);

// A file the user may keep an edited copy of: `name` in
// $XDG_CONFIG_HOME/tarvelo/ (~/.config/tarvelo/ when that is unset or not
// absolute) when a readable file of that name exists there, otherwise
// `fallback`.
std::string UserFileOr(const char* name, const std::string& fallback);

// The same, with the file beside the executable as the fallback.
std::string UserOrProgramFile(const char* name);
