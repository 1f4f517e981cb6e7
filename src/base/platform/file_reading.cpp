#include "base/platform/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace dedar::platform {

FileDescriptor openForReading(const std::filesystem::path& file) {
    return FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

bool readExactlyAt(int fd, std::uint64_t offset, std::span<char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& file) {
    // Opened without waiting, so that a pipe at the path cannot hold the program up; its type is
    // checked on what was opened, so that it cannot change in between.
    const FileDescriptor fd = openForReading(file);
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        throw Error(errno == EACCES ? "keine Leseberechtigung" : std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw Error(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw Error("ein Ordner, keine Datei");
    if (S_ISFIFO(info.st_mode)) throw Error("eine Pipe, keine Datei");
    if (!S_ISREG(info.st_mode)) throw Error("keine gew\xf6hnliche Datei");
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    errno = 0;
    if (!readExactlyAt(fd.get(), 0, bytes))
        throw Error(errno != 0 ? std::strerror(errno) : "Datei verk\xfcrzt");
    return bytes;
}

}  // namespace dedar::platform
