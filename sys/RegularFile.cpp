#include "sys/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFile(const std::string& path, FileAccess access, std::string* error) {
    const int flags = (access == FileAccess::Read ? O_RDONLY : O_WRONLY | O_CREAT) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    do {
        fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ENXIO: a FIFO without a reader (or a device without its unit).
        *error = errno == ENXIO ? "it is not a regular file" : std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "it is not a regular file";
        close(fd);
        return -1;
    }
    const int mode = fcntl(fd, F_GETFL);
    if (mode < 0 || fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0 ||
        (access == FileAccess::Write && ftruncate(fd, 0) != 0)) {
        *error = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularStream(const std::string& path, FileAccess access, std::string* error) {
    const int fd = OpenRegularFile(path, access, error);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, access == FileAccess::Read ? "rb" : "wb");
    if (!f) {
        *error = std::strerror(errno);
        close(fd);
    }
    return f;
}
