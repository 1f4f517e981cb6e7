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

// The text under expansion, each byte marked with its lineage: the tags whose values brought it in.
// The bytes of a value inherit only the tags that every byte of the replaced tag shares. A tag formed
// with bytes from outside its own lineage uses those bytes up, so it cannot come back for ever; one
// found wholly on bytes whose lineage holds it was formed by its own value alone (through the values of
// tags inside it) and will be formed again after every replacement.
class TracedText {
public:
    explicit TracedText(std::string text) : text_(std::move(text)), lineageOf_(text_.size(), kNone) {}

    const std::string& text() const { return text_; }

    std::string take() { return std::move(text_); }

    int idOf(const std::string& tag) {
        return tagIds_.try_emplace(tag, static_cast<int>(tagIds_.size())).first->second;
    }

    bool formedByItsOwnValue(const TagPosition& position, int tagId) const {
        return shared(position.start, position.length).contains(tagId);
    }

    void replace(std::string_view tag, int tagId, std::string_view value) {
        std::string text;
        std::vector<int> lineageOf;
        std::size_t start = 0;
        for (std::size_t at = text_.find(tag); at != std::string::npos; at = text_.find(tag, start)) {
            lineages_.push_back(shared(at, tag.size()));
            lineages_.back().insert(tagId);
            text.append(text_, start, at - start).append(value);
            lineageOf.insert(lineageOf.end(), lineageOf_.begin() + static_cast<std::ptrdiff_t>(start),
                             lineageOf_.begin() + static_cast<std::ptrdiff_t>(at));
            lineageOf.insert(lineageOf.end(), value.size(), static_cast<int>(lineages_.size() - 1));
            start = at + tag.size();
        }
        text.append(text_, start);
        lineageOf.insert(lineageOf.end(), lineageOf_.begin() + static_cast<std::ptrdiff_t>(start),
                         lineageOf_.end());
        text_ = std::move(text);
        lineageOf_ = std::move(lineageOf);
    }

private:
    using Lineage = std::set<int>;   // tag ids
    static constexpr int kNone = 0;  // the empty lineage of the text's own bytes

    // The tags in the lineage of every byte of text_[at, at + length).
    Lineage shared(std::size_t at, std::size_t length) const {
        Lineage common = lineages_[static_cast<std::size_t>(lineageOf_[at])];
        for (std::size_t i = at + 1; i < at + length && !common.empty(); ++i)
            std::erase_if(common, [&](int tagId) {
                return !lineages_[static_cast<std::size_t>(lineageOf_[i])].contains(tagId);
            });
        return common;
    }

    std::string text_;
    std::vector<int> lineageOf_;  // by byte of text_
    std::map<std::string, int> tagIds_;
    std::vector<Lineage> lineages_{Lineage{}};  // by lineage id
};

}  // namespace

std::string replaceTags(std::string text, const std::function<std::string(const std::string&)>& valueOf) {
    TracedText traced(std::move(text));
    while (const auto position = findTag(traced.text())) {
        const std::string tag = traced.text().substr(position->start, position->length);
        const int id = traced.idOf(tag);
        if (traced.formedByItsOwnValue(*position, id)) throw Error(kRecursionTooDeep);
        traced.replace(tag, id, valueOf(tag));
    }
    return traced.take();
}

}  // namespace dedar::templates
