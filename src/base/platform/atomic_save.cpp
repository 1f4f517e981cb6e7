#include "base/platform/atomic_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/platform/file_descriptor.h"

namespace dedar::platform {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<std::filesystem::path> saveAtomically(const std::filesystem::path& target,
                                                    std::string_view bytes, const AtomicSave& how) {
    const auto folder = target.parent_path();
    std::string temporary = (folder / how.temporaryName).string();
    FileDescriptor file(::mkstemp(temporary.data()));
    if (!file)
        throw Error("Datei " + (folder / "").string() +
                    " kann nicht erstellt werden: " + std::strerror(errno));
    const auto fail = [&] {
        const int error = errno;
        file = FileDescriptor();
        ::unlink(temporary.c_str());
        return Error("Datei " + temporary + ": " + std::strerror(error));
    };
    if (!writeAll(file.get(), bytes)) throw fail();
    if (::fchmod(file.get(), static_cast<mode_t>(how.permissions)) != 0) throw fail();
    if (how.sync && ::fsync(file.get()) != 0) throw fail();
    // Only a head start for the disk: a file system that refuses it still gets the file.
    if (how.keepReplaced) ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(file.release()) != 0) throw fail();
    if (how.keepReplaced) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat replaced {};
            if (::lstat(temporary.c_str(), &replaced) == 0 && !S_ISDIR(replaced.st_mode))
                return std::filesystem::path(temporary);
            // A folder in the target's place stays there, as a rename would leave it.
            ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
            errno = EISDIR;
            throw fail();
        }
        // No file to exchange with, or a file system that cannot: an ordinary rename.
        if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) throw fail();
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw fail();
    return std::nullopt;
}

}  // namespace dedar::platform
