#include "templates/engine/tag_scan.h"

#include <map>
#include <set>
#include <vector>

#include "base/error.h"

namespace dedar::templates {

std::optional<TagPosition> findTag(std::string_view text) {
    const std::size_t open = text.find("<%");
    const std::size_t close = text.find("%>");
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
        return std::nullopt;
    return TagPosition{open, close + 2 - open};
}

namespace {

constexpr int kOriginal = -1;

// The text under expansion, with every byte marked by the tag whose value brought it in. A tag found
// on bytes that came, directly or through further values, from its own value would come back after
// every replacement.
class TracedText {
public:
    explicit TracedText(std::string text) : text_(std::move(text)), origin_(text_.size(), kOriginal) {}

    const std::string& text() const { return text_; }

    std::string take() { return std::move(text_); }

    // The tags whose values brought in any byte of any occurrence of the tag, and the tags those came from.
    std::set<int> ancestry(std::string_view tag) const {
        std::set<int> direct;
        for (std::size_t at = text_.find(tag); at != std::string::npos; at = text_.find(tag, at + tag.size()))
            for (std::size_t i = at; i < at + tag.size(); ++i)
                if (origin_[i] != kOriginal) direct.insert(origin_[i]);
        std::set<int> found;
        for (const int from : direct) {
            found.insert(from);
            const auto& earlier = ancestry_[static_cast<std::size_t>(from)];
            found.insert(earlier.begin(), earlier.end());
        }
        return found;
    }

    int idOf(const std::string& tag) {
        const auto [entry, added] = ids_.try_emplace(tag, static_cast<int>(ancestry_.size()));
        if (added) ancestry_.emplace_back();
        return entry->second;
    }

    void replace(std::string_view tag, int id, const std::set<int>& ancestry, std::string_view value) {
        // Bytes of an earlier replacement keep their mark, so the ancestry only grows.
        ancestry_[static_cast<std::size_t>(id)].insert(ancestry.begin(), ancestry.end());
        std::string text;
        std::vector<int> origin;
        std::size_t start = 0;
        for (std::size_t at = text_.find(tag); at != std::string::npos; at = text_.find(tag, start)) {
            text.append(text_, start, at - start).append(value);
            origin.insert(origin.end(), origin_.begin() + static_cast<std::ptrdiff_t>(start),
                          origin_.begin() + static_cast<std::ptrdiff_t>(at));
            origin.insert(origin.end(), value.size(), id);
            start = at + tag.size();
        }
        text.append(text_, start);
        origin.insert(origin.end(), origin_.begin() + static_cast<std::ptrdiff_t>(start), origin_.end());
        text_ = std::move(text);
        origin_ = std::move(origin);
    }

private:
    std::string text_;
    std::vector<int> origin_;
    std::map<std::string, int> ids_;
    std::vector<std::set<int>> ancestry_;  // by tag id
};

}  // namespace

std::string replaceTags(std::string text, const std::function<std::string(const std::string&)>& valueOf) {
    TracedText traced(std::move(text));
    while (const auto position = findTag(traced.text())) {
        const std::string tag = traced.text().substr(position->start, position->length);
        const int id = traced.idOf(tag);
        const std::set<int> ancestry = traced.ancestry(tag);
        if (ancestry.contains(id)) throw Error(kRecursionTooDeep);
        traced.replace(tag, id, ancestry, valueOf(tag));
    }
    return traced.take();
}

}  // namespace dedar::templates
