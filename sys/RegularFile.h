// Opening a file the user named (or one in the user's folder) so that the
// open itself can never block: a FIFO, a device or a socket would hold
// open() or the first read until another program takes part. The file is
// opened without blocking, and only a regular file is kept. GUI-free; any
// thread.
#pragma once

#include <cstdio>
#include <string>

enum class FileAccess { Read, Write };

// A descriptor of the regular file at `path`, in blocking mode from here
// on, or -1 with the reason in *error ("it is not a regular file", or the
// system's words). Write creates the file (mode 0666 less the umask) and
// empties it once it is known to be a regular file.
int OpenRegularFile(const std::string& path, FileAccess access, std::string* error);

// The same as a stdio stream ("rb" or "wb"); null with *error set.
std::FILE* OpenRegularStream(const std::string& path, FileAccess access, std::string* error);
