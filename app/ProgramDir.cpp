#include "app/ProgramDir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
char programPath[kProgramPathBufferSize];
}

void CutAfterLastSeparator(char* path) {
    char* slash = std::strrchr(path, '/');
    char* backslash = std::strrchr(path, '\\');
    char* last = slash > backslash ? slash : backslash;
    if (last) last[1] = '\0';
}

void AppendName(char* buf, const char* name) {
    std::size_t used = std::strlen(buf);
    if (used >= kProgramPathBufferSize - 1) return;
    std::strncat(buf, name, kProgramPathBufferSize - 1 - used);
}

const char* ProgramDirPath(const char* name) {
    // The executable's real path, so that a symlinked launcher still finds
    // the directory the data files lie in.
    ssize_t n = readlink("/proc/self/exe", programPath, kProgramPathBufferSize - 1);
    programPath[n > 0 ? n : 0] = '\0';
    CutAfterLastSeparator(programPath);
    AppendName(programPath, name);
    return programPath;
}

std::string UserFileOr(const char* name, const std::string& fallback) {
    std::string dir;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG base directories: a relative path is to be ignored.
    if (config && config[0] == '/') {
        dir = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
        }
        if (home && home[0] == '/') dir = std::string(home) + "/.config";
    }
    if (!dir.empty()) {
        std::string own = dir + "/tarvelo/" + name;
        struct stat st;
        if (stat(own.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && access(own.c_str(), R_OK) == 0) return own;
    }
    return fallback;
}

std::string UserOrProgramFile(const char* name) { return UserFileOr(name, ProgramDirPath(name)); }
