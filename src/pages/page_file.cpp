#include "pages/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/error.h"
#include "base/file_name.h"

namespace dedar::pages {

namespace {

// Owns the temporary file until it has been renamed over the page.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& folder) : path_((folder / ".page-XXXXXX").string()) {
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0)
            throw Error("Datei " + (folder / "").string() +
                        " kann nicht erstellt werden: " + std::strerror(errno));
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                fail();
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void renameTo(const std::filesystem::path& target) {
        // Pages are served to anyone; the temporary file starts private.
        if (::fchmod(fd_, 0644) != 0 || ::close(fd_) != 0) {
            fd_ = -1;
            fail();
        }
        fd_ = -1;
        if (::rename(path_.c_str(), target.c_str()) != 0) fail();
        renamed_ = true;
    }

private:
    [[noreturn]] void fail() const { throw Error("Datei " + path_ + ": " + std::strerror(errno)); }

    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

void replacePageFile(const std::filesystem::path& page, std::string_view bytes) {
    TemporaryFile file(page.parent_path());
    file.write(bytes);
    file.renameTo(page);
}

void writePage(const PageContext& context, std::string_view fileName, const PageText& page) {
    // Page names come from the database and the link; none may reach outside the page folder.
    if (!isBareFileName(fileName)) throw Error("Ung\xfcltiger Seitenname: " + std::string(fileName));
    const auto path = context.pageFolder() / std::string(fileName);
    std::string bytes = page.bytes();
    replacePageFile(path, bytes);
    if (context.pageWritten) context.pageWritten(path, std::move(bytes));
}

}  // namespace dedar::pages
