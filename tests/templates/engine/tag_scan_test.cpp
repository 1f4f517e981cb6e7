#include "templates/engine/tag_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace dedar::templates {
namespace {

struct FindCase {
    const char* name;
    std::string text;
    std::string tag;  // empty: none found
};

TEST(TagScanTest, FindsTheFirstOpenerUpToTheFirstCloser) {
    const std::vector<FindCase> cases = {
        {"one tag", "a<%X%>b", "<%X%>"},
        {"leftmost tag", "<%A%><%B%>", "<%A%>"},
        {"an opener inside belongs to the tag", "<%a<%b%>c", "<%a<%b%>"},
        {"closer overlapping the opener", "<%>", "<%>"},
        {"stray closer first ends the scan", "x %> <%A%>", ""},
        {"opener without closer", "a <%A b", ""},
        {"closer without opener", "a A%> b", ""},
        {"no tag", "<html>50%</html>", ""},
        {"empty text", "", ""},
        {"delimiters are case-free bytes; blanks inside stay", "<% A %>", "<% A %>"},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = findTag(c.text);
        EXPECT_EQ(found ? c.text.substr(found->start, found->length) : "", c.tag);
    }
}

// Values by tag text; each call is counted.
struct Values {
    Values(std::initializer_list<std::pair<const std::string, std::string>> values) : byTag(values) {}

    std::map<std::string, std::string> byTag;
    std::map<std::string, int> calls;

    std::string expand(const std::string& text) {
        return replaceTags(text, [this](const std::string& tag) {
            ++calls[tag];
            return byTag.at(tag);
        });
    }
};

std::string recursionError(Values& values, const std::string& text) {
    try {
        values.expand(text);
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

TEST(TagScanTest, ReplacesEveryOccurrenceOnceAndRescansFromTheStart) {
    Values values{{"<%A%>", "a"}, {"<%B%>", "[<%C%>]"}, {"<%C%>", "c"}};
    EXPECT_EQ(values.expand("<%A%>-<%B%>-<%A%>\r\n<%A%>"), "a-[c]-a\r\na");
    EXPECT_EQ(values.calls, (std::map<std::string, int>{{"<%A%>", 1}, {"<%B%>", 1}, {"<%C%>", 1}}));
}

TEST(TagScanTest, StrayCloserStopsTheScanAfterTheTagsBeforeIt) {
    Values values{{"<%A%>", "a"}, {"<%B%>", "b"}};
    EXPECT_EQ(values.expand("<%A%> 100%> <%B%> <%A%>"), "a 100%> <%B%> a");
    EXPECT_EQ(values.expand("x <%A"), "x <%A");
    EXPECT_EQ(values.expand("x A%>"), "x A%>");
}

TEST(TagScanTest, TagBroughtBackByAnotherValueIsReplacedAgain) {
    // A separator tag used both in the text and in another tag's value.
    Values values{{"<%LINIE%>", "--"}, {"<%A%>", "a<%LINIE%>"}, {"<%B%>", "b<%LINIE%>"}};
    EXPECT_EQ(values.expand("<%LINIE%><%A%><%B%>"), "--a--b--");
    EXPECT_EQ(values.calls["<%LINIE%>"], 3);
}

TEST(TagScanTest, TagThatItsOwnValueBringsBackRaisesInsteadOfLooping) {
    const std::string message =
        "Maximale Rekursionstiefe \xfc"
        "berschritten!";
    Values self{{"<%A%>", "x<%A%>y"}};
    EXPECT_EQ(recursionError(self, "<%A%>"), message);
    EXPECT_EQ(self.calls["<%A%>"], 1);

    Values doubling{{"<%A%>", "<%A%><%A%>"}};
    EXPECT_EQ(recursionError(doubling, "<%A%>"), message);

    Values cycle{{"<%A%>", "<%B%>"}, {"<%B%>", "<%C%>"}, {"<%C%>", "<%A%>"}};
    EXPECT_EQ(recursionError(cycle, "text <%A%>"), message);

    // The tag is formed anew from a value's bytes and the text around it.
    Values joined{{"<%A%>", "<%"}, {"<%B%>", "<%A%>B%>"}};
    EXPECT_EQ(recursionError(joined, "<%A%>B%>"), message);
}

struct ScanCase {
    const char* name;
    Values values;
    std::string text;
    std::string expanded;  // empty: raises the recursion error
    std::map<std::string, int> calls;
};

// A tag formed again by its own value together with text of the template uses that text up, so the
// scan ends as the replacing steps go.
TEST(TagScanTest, TagCompletedByTemplateTextEndsWhenThatTextIsUsedUp) {
    std::vector<ScanCase> cases = {
        {"own value and the closer behind it",
         {{"<%HALB2%>", "<%HALB2"}},
         "<%HALB2%>%>",
         "<%HALB2",
         {{"<%HALB2%>", 2}}},
        {"two closers behind it", {{"<%A%>", "<%A"}}, "<%A%>%>%> x", "<%A x", {{"<%A%>", 3}}},
        {"own opener and the text behind it", {{"<%A%>", "<%"}}, "<%A%>A%>", "<%", {{"<%A%>", 2}}},
        {"through another tag's value",
         {{"<%A%>", "<%B"}, {"<%B%>", "<%A%>"}},
         "<%A%>%>",
         "<%B",
         {{"<%A%>", 2}, {"<%B%>", 1}}},
    };
    for (ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.values.expand(c.text), c.expanded);
        EXPECT_EQ(c.values.calls, c.calls);
    }
}

// Text that expands for ever raises, and it does so within a few rounds, not when some limit runs out:
// each round would cost a lookup.
TEST(TagScanTest, EndlessExpansionRaisesWithinAFewRounds) {
    const std::string message =
        "Maximale Rekursionstiefe \xfc"
        "berschritten!";
    std::vector<ScanCase> cases = {
        {"pieces of its own value",
         {{"<%A%>", "<%B%>A%>"}, {"<%B%>", "<%"}},
         "<%A%>",
         "",
         {{"<%A%>", 1}, {"<%B%>", 1}}},
        {"two values completing each other's tag",
         {{"<%A%>", "<%B%>%>"}, {"<%B%>", "<%A"}},
         "<%A%>",
         "",
         {{"<%A%>", 1}, {"<%B%>", 1}}},
        {"a cycle that the template's closer starts",
         {{"<%A%>", "<%B"}, {"<%B%>", "<%A%>%>"}},
         "<%A%>%>",
         "",
         {{"<%A%>", 2}, {"<%B%>", 1}}},
        {"doubled through another tag",
         {{"<%A%>", "<%B%><%B%>"}, {"<%B%>", "<%A%>"}},
         "<%A%>",
         "",
         {{"<%A%>", 1}, {"<%B%>", 1}}},
    };
    for (ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recursionError(c.values, c.text), message);
        EXPECT_EQ(c.values.calls, c.calls);
    }
}

// Tags that never come back can still nest without end, or grow beyond any page.
TEST(TagScanTest, ExpansionBeyondTheScansLimitsRaises) {
    const auto numberOf = [](const std::string& tag) { return std::stoi(tag.substr(3, tag.size() - 5)); };
    const auto tag = [](int number) { return "<%T" + std::to_string(number) + "%>"; };
    const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> cases = {
        {"ever deeper", [&](const std::string& t) { return tag(numberOf(t) + 1); }},
        {"doubling thirty times",
         [&](const std::string& t) {
             const int number = numberOf(t);
             return number < 30 ? tag(number + 1) + tag(number + 1) : "x";
         }},
    };
    for (const auto& [name, valueOf] : cases) {
        SCOPED_TRACE(name);
        try {
            replaceTags(tag(0), valueOf);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), kRecursionTooDeep);
        }
    }
}

// A large page is no runaway: a listing of some megabytes among short tags, also with a tag that the
// values of the others bring back each time.
TEST(TagScanTest, LargePagesExpandWhateverTheirSize) {
    const struct {
        const char* name;
        std::size_t listing;
        int tags;
        std::string separator;  // in every short tag's value
    } cases[] = {
        {"1 MB, 40 tags", std::size_t{1} << 20, 40, ""},
        {"2 MB, 20 tags", std::size_t{2} << 20, 20, ""},
        {"1 MB, 40 tags bringing one back", std::size_t{1} << 20, 40, "<%LINIE%>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string listing(c.listing, 'x');
        std::string text = "<%LISTE%>";
        std::string expanded = listing;
        for (int i = 0; i < c.tags; ++i) {
            text += "<%F" + std::to_string(i) + "%>";
            expanded += std::to_string(i) + (c.separator.empty() ? "" : "--");
        }
        const auto valueOf = [&](const std::string& tag) {
            if (tag == "<%LISTE%>") return listing;
            if (tag == "<%LINIE%>") return std::string("--");
            return tag.substr(3, tag.size() - 5) + c.separator;
        };
        EXPECT_EQ(replaceTags(text, valueOf), expanded);
    }
}

TEST(TagScanTest, OwnTagBehindAStrayCloserIsNoLoop) {
    Values values{{"<%A%>", "%> <%A%>"}};
    EXPECT_EQ(values.expand("<%A%>"), "%> <%A%>");
}

}  // namespace
}  // namespace dedar::templates
