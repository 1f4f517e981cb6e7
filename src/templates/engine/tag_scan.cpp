#include "templates/engine/tag_scan.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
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

// Why every scan ends, whatever the text and the values: each pass reads the text, at least the tag it
// replaces, and writes the next one, and all passes of a scan together may read and write no more than
// kWorkLimit bytes. That bounds the number of passes and the work, also for expansions that no cheap
// rule tells apart from ones that end; a page beyond that size counts as a runaway too. A byte's lineage
// holds at most kMaxNesting tags, which keeps the bookkeeping of a pass small.
constexpr std::size_t kWorkLimit = std::size_t{64} << 20;
constexpr std::size_t kMaxNesting = 32;

class WorkBudget {
public:
    void spend(std::size_t bytes) {
        if (bytes > left_) throw Error(kRecursionTooDeep);
        left_ -= bytes;
    }

private:
    std::size_t left_ = kWorkLimit;
};

using TagId = std::uint32_t;
using Lineage = std::vector<TagId>;  // sorted: the tags whose values brought a byte in
using LineageId = std::uint32_t;
constexpr LineageId kOwnText = 0;  // the empty lineage of the bytes the text had from the start

// The text under expansion, every byte marked with its lineage. A tag found on bytes its own value
// brought in was formed again by that value; if nothing else went into it, the value forms it after
// every replacement, so it raises at once rather than spend a lookup a round up to the work limit. Bytes
// the text had from the start are finite and a replacement uses them up, so a tag that takes such bytes
// in, or for which some were used up since its value last went in (`<%A%>%>` with the value "<%A", also
// through another tag's value), may come back: at most once for every such byte.
class TracedText {
public:
    explicit TracedText(std::string text) : text_(std::move(text)), lineageOf_(text_.size(), kOwnText) {
        intern({});
    }

    const std::string& text() const { return text_; }

    std::string take() { return std::move(text_); }

    TagId idOf(const std::string& tag) {
        const auto [entry, added] = tagIds_.try_emplace(tag, static_cast<TagId>(ownTextUsedAtValue_.size()));
        if (added) ownTextUsedAtValue_.push_back(0);
        return entry->second;
    }

    bool formedAgainByItsOwnValue(TagId tag, const TagPosition& at) const {
        bool ownValue = false;
        for (std::size_t i = at.start; i < at.start + at.length; ++i) {
            if (lineageOf_[i] == kOwnText) return false;
            ownValue = ownValue || std::ranges::binary_search(lineages_[lineageOf_[i]], tag);
        }
        return ownValue && ownTextUsed_ == ownTextUsedAtValue_[tag];
    }

    void replace(std::string_view tag, TagId id, std::string_view value, WorkBudget& budget) {
        std::vector<std::size_t> occurrences;
        for (std::size_t at = text_.find(tag); at != std::string::npos; at = text_.find(tag, at + tag.size()))
            occurrences.push_back(at);
        const std::size_t size = text_.size() - occurrences.size() * tag.size();
        budget.spend(text_.size());
        budget.spend(size);
        for (std::size_t i = 0; i < occurrences.size(); ++i) budget.spend(value.size());

        std::string text;
        std::vector<LineageId> lineageOf;
        text.reserve(size + occurrences.size() * value.size());
        lineageOf.reserve(text.capacity());
        lastLineage_.reset();
        std::size_t start = 0;
        for (const std::size_t at : occurrences) {
            const LineageId valueLineage = lineageOfValue(id, at, tag.size());
            ownTextUsed_ += static_cast<std::size_t>(
                std::count(lineageOf_.begin() + static_cast<std::ptrdiff_t>(at),
                           lineageOf_.begin() + static_cast<std::ptrdiff_t>(at + tag.size()), kOwnText));
            text.append(text_, start, at - start).append(value);
            lineageOf.insert(lineageOf.end(), lineageOf_.begin() + static_cast<std::ptrdiff_t>(start),
                             lineageOf_.begin() + static_cast<std::ptrdiff_t>(at));
            lineageOf.insert(lineageOf.end(), value.size(), valueLineage);
            start = at + tag.size();
        }
        text.append(text_, start);
        lineageOf.insert(lineageOf.end(), lineageOf_.begin() + static_cast<std::ptrdiff_t>(start),
                         lineageOf_.end());
        text_ = std::move(text);
        lineageOf_ = std::move(lineageOf);
        ownTextUsedAtValue_[id] = ownTextUsed_;
    }

private:
    // The value replacing the tag at `at` comes from the tag and from all that brought the tag's bytes in.
    LineageId lineageOfValue(TagId tag, std::size_t at, std::size_t length) {
        runs_.clear();
        for (std::size_t i = at; i < at + length; ++i)
            if (lineageOf_[i] != kOwnText && (runs_.empty() || runs_.back() != lineageOf_[i]))
                runs_.push_back(lineageOf_[i]);
        // Occurrences of a tag mostly stand on bytes of the same lineages.
        if (lastLineage_ && lastRuns_ == runs_) return *lastLineage_;

        Lineage lineage{tag};
        Lineage merged;
        for (const LineageId run : runs_) {
            merged.clear();
            std::ranges::set_union(lineage, lineages_[run], std::back_inserter(merged));
            lineage.swap(merged);
        }
        if (lineage.size() > kMaxNesting) throw Error(kRecursionTooDeep);
        lastRuns_ = runs_;
        lastLineage_ = intern(std::move(lineage));
        return *lastLineage_;
    }

    LineageId intern(Lineage lineage) {
        const auto [entry, added] =
            lineageIds_.try_emplace(lineage, static_cast<LineageId>(lineages_.size()));
        if (added) lineages_.push_back(std::move(lineage));
        return entry->second;
    }

    std::string text_;
    std::vector<LineageId> lineageOf_;  // by byte of text_
    std::vector<Lineage> lineages_;     // by lineage id
    std::map<Lineage, LineageId> lineageIds_;
    std::map<std::string, TagId, std::less<>> tagIds_;
    std::size_t ownTextUsed_ = 0;                  // own bytes of the text that replacements took away
    std::vector<std::size_t> ownTextUsedAtValue_;  // by tag id: ownTextUsed_ when its value last went in
    std::vector<LineageId> runs_, lastRuns_;       // of the occurrence at hand and of the one before
    std::optional<LineageId> lastLineage_;         // of the value at the occurrence before, in this pass
};

}  // namespace

std::string replaceTags(std::string text, const std::function<std::string(const std::string&)>& valueOf) {
    TracedText traced(std::move(text));
    WorkBudget budget;
    while (const auto position = findTag(traced.text())) {
        const std::string tag = traced.text().substr(position->start, position->length);
        const TagId id = traced.idOf(tag);
        if (traced.formedAgainByItsOwnValue(id, *position)) throw Error(kRecursionTooDeep);
        traced.replace(tag, id, valueOf(tag), budget);
    }
    return traced.take();
}

}  // namespace dedar::templates
