#include "base/platform/file_reading.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace dedar::platform
