#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/date_time.h"
#include "base/platform/file_descriptor.h"
#include "base/platform/file_identity.h"

namespace dedar::http {

// A page file's answer: the whole of it in memory, or its head in memory and its body still in the open
// file (files too big to keep).
struct PageAnswer {
    std::shared_ptr<const std::string> bytes;  // the head, then the body when it is kept
    std::size_t headSize = 0;
    platform::FileDescriptor file;  // open when the body is to be read from it
    std::uint64_t fileSize = 0;
};

// Page files answered from memory. A copy is used only while the file on disk is still the one it was
// taken from (same file, size and change times, checked at every request), so a file changed by anyone
// is served new at the next request. A copy is taken only of a file that has not changed for a while,
// since change times are coarse; pages the program writes are handed over as they are put into
// place. Copies take at most capacityBytes; the least recently used give way, and what does not fit is
// read from disk.
class PageCache {
public:
    // clock: the local wall clock, which tells how long ago a file last changed.
    PageCache(std::size_t capacityBytes, Clock clock);
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // The answer for a file of the page folder, or nothing when it is no regular file or cannot be
    // opened. Safe from any thread.
    std::optional<PageAnswer> answer(const std::filesystem::path& file);
    // The program has just put a page with these bytes into place.
    void replaced(const std::filesystem::path& file, const std::string& bytes);

private:
    using Identity = platform::FileIdentity;
    struct Copy {
        std::string file;
        Identity identity;
        std::shared_ptr<const std::string> bytes;
    };
    using Index = std::unordered_map<std::string, std::list<Copy>::iterator>;

    static std::shared_ptr<const std::string> wholeAnswer(std::string_view body);
    std::shared_ptr<const std::string> find(const std::string& file, const Identity& identity);
    void keep(const std::string& file, const Identity& identity, std::shared_ptr<const std::string> bytes);
    void forget(const std::string& file);
    void drop(Index::iterator entry);  // with the lock held
    static std::size_t costOf(const Copy& copy);
    bool fits(std::uint64_t size) const;

    const std::size_t capacity_;
    const Clock clock_;
    std::mutex mutex_;
    std::list<Copy> copies_;  // most recently used first
    Index index_;
    std::size_t used_ = 0;
};

}  // namespace dedar::http
