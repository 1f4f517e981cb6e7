#include "base/platform/atomic_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

void saveAtomically(const std::filesystem::path& target, std::string_view bytes, const AtomicSave& how) {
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
    if (::close(file.release()) != 0) throw fail();
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw fail();
}

}  // namespace dedar::platform
