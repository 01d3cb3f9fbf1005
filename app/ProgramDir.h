// Names files that lie beside the executable.
#pragma once

#include <cstddef>

// Size of the shared path buffer (its text holds at most one byte less).
constexpr std::size_t kProgramPathBufferSize = 1512;

// Cuts a path just after its last '/' or '\\' (whichever lies further
// right), leaving it whole when it has neither.
void CutAfterLastSeparator(char* path);

// Appends name to the cut path in buf (of kProgramPathBufferSize bytes); a
// name that does not fit is cut short so the text always ends in the buffer.
void AppendName(char* buf, const char* name);

// The full path of `name` beside the executable, in a process-wide buffer
// that the next call overwrites: copy the text before calling again.
const char* ProgramDirPath(const char* name);

#include <string>

// A file the user may keep an edited copy of: `name` in
// $XDG_CONFIG_HOME/tarvelo/ (~/.config/tarvelo/ when that is unset or not
// absolute) when a readable file of that name exists there, otherwise
// `fallback`.
std::string UserFileOr(const char* name, const std::string& fallback);

// The same, with the file beside the executable as the fallback.
std::string UserOrProgramFile(const char* name);
