#include "sys/ProgramDir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

std::string CutAfterLastSeparator(const std::string& path) {
    const std::size_t last = path.find_last_of("/\\");
    return last == std::string::npos ? path : path.substr(0, last + 1);
}

std::string ProgramDir() {
    // The executable's real path, so that a symlinked launcher still finds
    // the directory the data files lie in. A path longer than the buffer is
    // read again into a larger one rather than cut.
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n <= 0) return std::string();
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            break;
        }
        if (path.size() >= (1u << 20)) return std::string();
        path.resize(path.size() * 2);
    }
    const std::string dir = CutAfterLastSeparator(path);
    return dir == path ? std::string() : dir;
}

std::string ProgramDirPath(const char* name) { return ProgramDir() + name; }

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
