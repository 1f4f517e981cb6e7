#include "templates/engine/tag_scan.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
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

// Why every scan ends, whatever the text and the values: a tag replaced for the first time is a step any
// expansion needs, and there are only so many of them, since a byte's lineage holds at most kMaxNesting
// tags and the text at most kWorkLimit bytes (a page beyond that size counts as a runaway). A tag that
// comes back after it was replaced is replaced again, which an expansion may legitimately need but which
// also makes up every runaway that no cheap rule tells apart from an expansion that ends: all such passes
// of a scan together may read and write no more than kWorkLimit bytes beyond what its first replacements
// took. A plain expansion, however large its page, so never runs out.
constexpr std::size_t kWorkLimit = std::size_t{64} << 20;
constexpr std::size_t kMaxNesting = 32;

class WorkBudget {
public:
    // The work of a pass whose tag was replaced before.
    void spend(std::size_t bytes) {
        if (bytes > left_) throw Error(kRecursionTooDeep);
        left_ -= bytes;
    }
    // The work of a tag's first replacement: it is free, and returning tags may take as much again.
    void earn(std::size_t bytes) { left_ += bytes; }

private:
    std::size_t left_ = kWorkLimit;
};

using TagId = std::uint32_t;
using LineageId = std::uint32_t;
constexpr LineageId kOwnText = 0;  // the empty lineage of the bytes the text had from the start
constexpr LineageId kNoLineage = ~LineageId{0};

// Bytes that follow each other in the text and share one lineage.
struct Run {
    std::size_t length;
    LineageId lineage;
};
using Runs = std::pmr::vector<Run>;

// Appends bytes of a lineage to runs, joining them to the last run when that has the same lineage.
void appendRun(Runs& runs, std::size_t length, LineageId lineage) {
    if (length == 0) return;
    if (!runs.empty() && runs.back().lineage == lineage)
        runs.back().length += length;
    else
        runs.push_back({length, lineage});
}

// Walks runs from the start of the text to its end, in pieces that each lie within one run.
class RunWalk {
public:
    explicit RunWalk(const Runs& runs) : runs_(runs) {}

    // Calls use(lineage, length) for every piece from where the walk stands up to the byte `to`.
    template <typename Use>
    void to(std::size_t to, Use use) {
        while (at_ < to) {
            const Run& run = runs_[index_];
            const std::size_t length = std::min(run.length - intoRun_, to - at_);
            use(run.lineage, length);
            at_ += length;
            intoRun_ += length;
            if (intoRun_ == run.length) {
                ++index_;
                intoRun_ = 0;
            }
        }
    }

private:
    const Runs& runs_;
    std::size_t at_ = 0, index_ = 0, intoRun_ = 0;
};

// Orders lineages, sorted lists of tags, whatever holds them.
struct LineageLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return std::ranges::lexicographical_compare(a, b);
    }
};

// The text under expansion, every byte marked with its lineage: the tags whose values brought it in. A
// tag found on bytes its own value brought in was formed again by that value; if nothing else went into
// it, the value forms it after every replacement, so it raises at once rather than spend a lookup a round
// up to the work limit. Bytes the text had from the start are finite and a replacement uses them up, so
// a tag that takes such bytes in, or for which some were used up since its value last went in (`<%A%>%>`
// with the value "<%A", also through another tag's value), may come back: at most once for every such
// byte.
// Lineages are kept by run, not by byte; each pass writes into the buffers of the pass before, and the
// bookkeeping lives in memory that the scan takes from its own stack first and gives back at its end:
// most texts are a few tags in their own bytes, and scans run for every row of a report.
class TracedText {
public:
    explicit TracedText(std::string text) : text_(std::move(text)) {
        appendRun(runs_, text_.size(), kOwnText);
        lineages_.emplace_back();  // kOwnText
    }
    TracedText(const TracedText&) = delete;
    TracedText& operator=(const TracedText&) = delete;

    const std::string& text() const { return text_; }

    std::string take() { return std::move(text_); }

    TagId idOf(std::string_view tag) {
        auto entry = tagIds_.find(tag);
        if (entry == tagIds_.end()) {
            entry = tagIds_.emplace(std::pmr::string(tag, &memory_), static_cast<TagId>(tags_.size())).first;
            tags_.emplace_back();
        }
        return entry->second;
    }

    bool formedAgainByItsOwnValue(TagId tag, const TagPosition& at) const {
        RunWalk walk(runs_);
        walk.to(at.start, [](LineageId, std::size_t) {});
        bool ownText = false;
        bool ownValue = false;
        walk.to(at.start + at.length, [&](LineageId lineage, std::size_t) {
            ownText = ownText || lineage == kOwnText;
            ownValue = ownValue || std::ranges::binary_search(lineages_[lineage], tag);
        });
        return !ownText && ownValue && ownTextUsed_ == tags_[tag].ownTextUsedAtValue;
    }

    void replace(std::string_view tag, TagId id, std::string_view value, WorkBudget& budget) {
        occurrences_.clear();
        for (std::size_t at = text_.find(tag); at != std::string::npos; at = text_.find(tag, at + tag.size()))
            occurrences_.push_back(at);
        const std::size_t size = text_.size() - occurrences_.size() * tag.size();
        if (!value.empty() && occurrences_.size() > (kWorkLimit - std::min(size, kWorkLimit)) / value.size())
            throw Error(kRecursionTooDeep);
        const std::size_t work = text_.size() + size + occurrences_.size() * value.size();
        if (tags_[id].replaced)
            budget.spend(work);
        else
            budget.earn(work);

        next_.clear();
        next_.reserve(size + occurrences_.size() * value.size());
        nextRuns_.clear();
        lastLineage_ = kNoLineage;
        RunWalk walk(runs_);
        const auto keep = [this](LineageId lineage, std::size_t length) {
            appendRun(nextRuns_, length, lineage);
        };
        std::size_t start = 0;
        for (const std::size_t at : occurrences_) {
            walk.to(at, keep);
            const LineageId valueLineage = lineageOfValue(id, walk, at + tag.size());
            next_.append(text_, start, at - start).append(value);
            appendRun(nextRuns_, value.size(), valueLineage);
            start = at + tag.size();
        }
        walk.to(text_.size(), keep);
        next_.append(text_, start);
        text_.swap(next_);
        runs_.swap(nextRuns_);
        tags_[id].ownTextUsedAtValue = ownTextUsed_;
        tags_[id].replaced = true;
    }

private:
    // The value replacing the tag that the walk stands on, up to `end`, comes from the tag and from all
    // that brought the tag's bytes in. Counts the text's own bytes that the replacement uses up.
    LineageId lineageOfValue(TagId tag, RunWalk& walk, std::size_t end) {
        valueRuns_.clear();
        walk.to(end, [this](LineageId lineage, std::size_t length) {
            if (lineage == kOwnText)
                ownTextUsed_ += length;
            else if (valueRuns_.empty() || valueRuns_.back() != lineage)
                valueRuns_.push_back(lineage);
        });
        // Mostly the tag stands on the text's own bytes.
        if (valueRuns_.empty()) return aloneLineage(tag);
        // Occurrences of a tag mostly stand on bytes of the same lineages.
        if (lastLineage_ != kNoLineage && lastRuns_ == valueRuns_) return lastLineage_;

        lineage_.assign(1, tag);
        for (const LineageId run : valueRuns_) {
            merged_.clear();
            std::ranges::set_union(lineage_, lineages_[run], std::back_inserter(merged_));
            lineage_.swap(merged_);
        }
        if (lineage_.size() > kMaxNesting) throw Error(kRecursionTooDeep);
        lastRuns_ = valueRuns_;
        lastLineage_ = lineage_.size() == 1 ? aloneLineage(tag) : intern(lineage_);
        return lastLineage_;
    }

    // The lineage of the tag alone, the commonest, kept beside the tag rather than looked up.
    LineageId aloneLineage(TagId tag) {
        LineageId& alone = tags_[tag].alone;
        if (alone == kNoLineage) {
            alone = static_cast<LineageId>(lineages_.size());
            lineages_.emplace_back(1, tag);
        }
        return alone;
    }

    LineageId intern(const std::vector<TagId>& lineage) {
        if (const auto found = lineageIds_.find(lineage); found != lineageIds_.end()) return found->second;
        const auto id = static_cast<LineageId>(lineages_.size());
        lineages_.emplace_back(lineage.begin(), lineage.end());
        lineageIds_.emplace(lineages_.back(), id);
        return id;
    }

    std::array<std::byte, 2048> firstMemory_;
    std::pmr::monotonic_buffer_resource memory_{firstMemory_.data(), firstMemory_.size()};
    std::string text_;
    Runs runs_{&memory_};      // the lineages of text_, from its start
    std::string next_;         // the text of the pass under way
    Runs nextRuns_{&memory_};  // and its lineages
    std::pmr::vector<std::size_t> occurrences_{&memory_};
    std::pmr::vector<std::pmr::vector<TagId>> lineages_{&memory_};  // by lineage id, each sorted
    std::pmr::map<std::pmr::vector<TagId>, LineageId, LineageLess> lineageIds_{
        &memory_};  // of 2 tags or more
    std::pmr::map<std::pmr::string, TagId, std::less<>> tagIds_{&memory_};
    struct TagState {
        std::size_t ownTextUsedAtValue = 0;  // ownTextUsed_ when its value last went in
        LineageId alone = kNoLineage;        // the lineage of the tag alone, once known
        bool replaced = false;
    };
    std::pmr::vector<TagState> tags_{&memory_};  // by tag id
    std::size_t ownTextUsed_ = 0;                // own bytes of the text that replacements took away
    // Of the occurrence at hand and of the one before; the lineage worked out and its scratch.
    std::vector<LineageId> valueRuns_, lastRuns_;
    std::vector<TagId> lineage_, merged_;
    LineageId lastLineage_ = kNoLineage;  // of the value at the occurrence before, in this pass
};

}  // namespace

std::string replaceTags(std::string text, const std::function<std::string(const std::string&)>& valueOf) {
    TracedText traced(std::move(text));
    WorkBudget budget;
    std::string tag;
    while (const auto position = findTag(traced.text())) {
        tag.assign(traced.text(), position->start, position->length);
        const TagId id = traced.idOf(tag);
        if (traced.formedAgainByItsOwnValue(id, *position)) throw Error(kRecursionTooDeep);
        traced.replace(tag, id, valueOf(tag), budget);
    }
    return traced.take();
}

}  // namespace dedar::templates
