#include "http/page_cache.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "base/platform/calendar_time.h"
#include "base/platform/file_reading.h"
#include "http/http_answer.h"

namespace dedar::http {

namespace {

// Change times are coarse (a clock tick, whole seconds on some file systems): a file changed in place
// again within the same tick keeps its times. A file is copied only once its last change lies this far
// back.
constexpr std::int64_t kSettledSeconds = 1;

// One file takes at most this share of the memory, so that one big file does not push out every page.
constexpr std::size_t kShareOfOneFile = 8;

constexpr std::size_t kCopyOverhead = 256;  // list and index entries, bookkeeping

// Seconds since 1.1.1970 of a local wall clock time, as the clock gives it.
std::int64_t localSeconds(const DateTime& time) {
    return daysSince1970(time) * 86400 + std::int64_t{time.hour} * 3600 + std::int64_t{time.minute} * 60 +
           time.second;
}

bool settled(const platform::FileIdentity& identity, const DateTime& now) {
    const std::int64_t latest = std::max(identity.modified.seconds, identity.changed.seconds);
    const std::tm changed = platform::localCalendarTime(static_cast<std::time_t>(latest));
    const DateTime changedLocal{changed.tm_year + 1900, changed.tm_mon + 1, changed.tm_mday,
                                changed.tm_hour,        changed.tm_min,     changed.tm_sec};
    return localSeconds(now) - localSeconds(changedLocal) > kSettledSeconds;
}

// Reads exactly size bytes from the start of the file; nothing when the file is not that long.
std::optional<std::string> readWhole(int fd, std::size_t size) {
    std::string bytes(size, '\0');
    if (!platform::readExactlyAt(fd, 0, bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

PageCache::PageCache(std::size_t capacityBytes, Clock clock)
    : capacity_(capacityBytes), clock_(std::move(clock)) {}

std::shared_ptr<const std::string> PageCache::wholeAnswer(std::string_view body) {
    auto bytes = std::make_shared<std::string>(answerHead("200 OK", body.size()));
    bytes->append(body);
    return bytes;
}

std::optional<PageAnswer> PageCache::answer(const std::filesystem::path& file) {
    const std::string& name = file.native();
    auto identity = platform::regularFileIdentity(file);
    if (!identity) {
        forget(name);
        return std::nullopt;
    }
    if (auto bytes = find(name, *identity)) {
        const std::size_t headSize = bytes->size() - static_cast<std::size_t>(identity->size);
        return PageAnswer{std::move(bytes), headSize, {}, 0};
    }

    // Non-blocking, so that a pipe put in place of a page does not hold the connection.
    platform::FileDescriptor fd = platform::openForReading(file);
    if (!fd || !(identity = platform::regularFileIdentity(fd.get()))) return std::nullopt;
    const std::uint64_t size = identity->size;
    if (fits(size)) {
        if (const auto body = readWhole(fd.get(), size)) {
            auto bytes = wholeAnswer(*body);
            if (settled(*identity, clock_())) keep(name, *identity, bytes);
            const std::size_t headSize = bytes->size() - size;
            return PageAnswer{std::move(bytes), headSize, {}, 0};
        }
    }
    auto head = std::make_shared<const std::string>(answerHead("200 OK", size));
    const std::size_t headSize = head->size();
    return PageAnswer{std::move(head), headSize, std::move(fd), size};
}

void PageCache::replaced(const std::filesystem::path& file, const std::string& bytes) {
    const std::string& name = file.native();
    const auto identity = fits(bytes.size()) ? platform::regularFileIdentity(file) : std::nullopt;
    if (!identity || identity->size != bytes.size()) {
        forget(name);
        return;
    }
    keep(name, *identity, wholeAnswer(bytes));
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

}  // namespace dedar::http
