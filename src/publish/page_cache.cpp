#include "publish/page_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "publish/http_answer.h"

namespace dedar::publish {

namespace {

// Change times are coarse (a clock tick, whole seconds on some file systems): a file changed in place
// again within the same tick keeps its times. A file is copied only once its last change lies this far
// back.
constexpr time_t kSettledSeconds = 1;

// One file takes at most this share of the memory, so that one big file does not push out every page.
constexpr std::size_t kShareOfOneFile = 8;

constexpr std::size_t kCopyOverhead = 256;  // list and index entries, bookkeeping

bool settled(const struct stat& status) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const time_t latest = std::max(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
    return now.tv_sec - latest > kSettledSeconds;
}

// Reads exactly size bytes from the start of the file; nothing when the file is not that long.
std::optional<std::string> readWhole(int fd, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

PageCache::Identity identityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

}  // namespace

bool PageCache::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

PageCache::PageCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

std::shared_ptr<const std::string> PageCache::wholeAnswer(std::string_view body) {
    auto bytes = std::make_shared<std::string>(answerHead("200 OK", body.size()));
    bytes->append(body);
    return bytes;
}

std::optional<PageAnswer> PageCache::answer(const std::filesystem::path& file) {
    const std::string& name = file.native();
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        forget(name);
        return std::nullopt;
    }
    if (auto bytes = find(name, identityOf(status))) {
        const std::size_t headSize = bytes->size() - static_cast<std::size_t>(status.st_size);
        return PageAnswer{std::move(bytes), headSize, {}, 0};
    }

    // Non-blocking, so that a pipe put in place of a page does not hold the connection.
    platform::FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (fits(size)) {
        if (const auto body = readWhole(fd.get(), size)) {
            auto bytes = wholeAnswer(*body);
            if (settled(status)) keep(name, identityOf(status), bytes);
            const std::size_t headSize = bytes->size() - size;
            return PageAnswer{std::move(bytes), headSize, {}, 0};
        }
    }
    auto head = std::make_shared<const std::string>(answerHead("200 OK", size));
    const std::size_t headSize = head->size();
    return PageAnswer{std::move(head), headSize, std::move(fd), size};
}

void PageCache::replaced(const std::filesystem::path& file, std::string bytes) {
    const std::string& name = file.native();
    struct stat status {};
    if (!fits(bytes.size()) || ::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != bytes.size()) {
        forget(name);
        return;
    }
    keep(name, identityOf(status), wholeAnswer(bytes));
}

std::shared_ptr<const std::string> PageCache::find(const std::string& file, const Identity& identity) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(file);
    if (found == index_.end()) return nullptr;
    if (!(found->second->identity == identity)) {
        drop(found);
        return nullptr;
    }
    copies_.splice(copies_.begin(), copies_, found->second);
    return found->second->bytes;
}

void PageCache::keep(const std::string& file, const Identity& identity,
                     std::shared_ptr<const std::string> bytes) {
    Copy copy{file, identity, std::move(bytes)};
    const std::size_t cost = costOf(copy);
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(file); found != index_.end()) drop(found);
    while (!copies_.empty() && used_ + cost > capacity_) drop(index_.find(copies_.back().file));
    if (used_ + cost > capacity_) return;
    copies_.push_front(std::move(copy));
    index_.emplace(file, copies_.begin());
    used_ += cost;
}

void PageCache::forget(const std::string& file) {
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(file); found != index_.end()) drop(found);
}

void PageCache::drop(Index::iterator entry) {
    used_ -= costOf(*entry->second);
    copies_.erase(entry->second);
    index_.erase(entry);
}

std::size_t PageCache::costOf(const Copy& copy) {
    return copy.bytes->size() + copy.file.size() + kCopyOverhead;
}

bool PageCache::fits(std::uint64_t size) const { return size <= capacity_ / kShareOfOneFile; }

}  // namespace dedar::publish
