/*
 * Checks the queue of page names waiting for upload: their order, one entry per name whatever its
 * letter case, the names it turns away, and the function it calls with the new list after a
 * change. A name is sent in two steps: takeFront() marks the first entry, which stays listed, and
 * then releaseFront() keeps it or removeFront() takes it out. The last test plays the same random
 * steps on the queue and on a simple model, and compares both lists as it goes.
 */
#include "upload/upload_queue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/text/same_text.h"

namespace dedar::upload {
namespace {

using Names = std::vector<std::string>;

struct EnqueueCase {
    const char* what;
    Names added;
    Names queued;
};

void PrintTo(const EnqueueCase& c, std::ostream* out) { *out << c.what; }

class Enqueue : public ::testing::TestWithParam<EnqueueCase> {};

TEST_P(Enqueue, KeepsOrderAndOneEntryPerNameWithoutRegardToCase) {
    LiveSettings settings;
    UploadQueue queue(settings, nullptr);
    for (const auto& name : GetParam().added) queue.addeintrag(name);
    EXPECT_EQ(queue.entries(), GetParam().queued);
}

// The spelling that came first is kept and later ones add nothing: "Tafel.html" stays when
// "TAFEL.HTML" follows. In the last case only a plain file name gets in, the others being dropped
// without an error.
INSTANTIATE_TEST_SUITE_P(
    Names, Enqueue,
    ::testing::Values(
        EnqueueCase{"appended at the end",
                    {"alarm.html", "offene.html", "4711.html"},
                    {"alarm.html", "offene.html", "4711.html"}},
        EnqueueCase{
            "same name again", {"alarm.html", "last24.html", "alarm.html"}, {"alarm.html", "last24.html"}},
        EnqueueCase{"other letter case", {"Tafel.html", "TAFEL.HTML", "tafel.html"}, {"Tafel.html"}},
        EnqueueCase{"accented capitals", {"\xc4nderung.html", "\xe4NDERUNG.HTML"}, {"\xc4nderung.html"}},
        EnqueueCase{
            "differs by more than case", {"1.html", "1.htm", "01.html"}, {"1.html", "1.htm", "01.html"}},
        EnqueueCase{
            "folder parts and control characters",
            {"../hmtl.ini", "sub/a.html", "sub\\a.html", "a.html\r\nDELE b.html", "", ".", "..", "ok.html"},
            {"ok.html"}}),
    [](const auto& info) {
        std::string name = info.param.what;
        // Case names may hold only letters, digits and underscores, so "same name again" becomes
        // "same_name_again". The cast matters because isalnum is undefined for negative values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(UploadQueue, EnqueuesNothingWhileUploadIsUnticked) {
    LiveSettings settings;
    settings.ftpupload = false;
    int changes = 0;
    UploadQueue queue(settings, [&](const Names&) { ++changes; });
    queue.addeintrag("alarm.html");
    EXPECT_TRUE(queue.empty());
    // A name that is not taken must not trigger the function either.
    EXPECT_EQ(changes, 0);

    // The box is read at every call, not when the queue was made.
    settings.ftpupload = true;
    queue.addeintrag("alarm.html");
    EXPECT_EQ(queue.entries(), Names{"alarm.html"});
}

TEST(UploadQueue, ShowsEveryChangeAndOnlyChanges) {
    LiveSettings settings;
    std::vector<Names> shown;
    UploadQueue queue(settings, [&](const Names& entries) { shown.push_back(entries); });
    queue.addeintrag("a.html");
    queue.addeintrag("b.html");
    queue.addeintrag("A.HTML");
    queue.removeFront();
    // Four calls, three lists: "A.HTML" is already there as "a.html" and changes nothing.
    EXPECT_EQ(shown, (std::vector<Names>{{"a.html"}, {"a.html", "b.html"}, {"b.html"}}));
}

// What the queue did before it kept an index of its names: every name compared with every waiting one.
class ComparingQueue {
public:
    void add(const std::string& name) {
        for (const auto& entry : entries_)
            if (text::sameText(entry, name)) {
                // Only a write to the entry being sent is remembered; for other waiting names the
                // upload still to come will send the new content anyway.
                if (sending_ && text::sameText(entries_.front(), name)) writtenAgain_ = true;
                return;
            }
        entries_.push_back(name);
    }
    // Clears the mark, so that only writes made after the sending began count.
    void take() {
        sending_ = true;
        writtenAgain_ = false;
    }
    void release() { sending_ = false; }
    // Needs a non-empty list. The name is copied before the entry goes, because it may be added
    // again at the end: with a and b waiting and a written again while being sent, the result is
    // b, a.
    void remove() {
        const std::string sent = entries_.front();
        entries_.erase(entries_.begin());
        if (sending_ && writtenAgain_) entries_.push_back(sent);
        sending_ = false;
    }
    const Names& entries() const { return entries_; }

private:
    Names entries_;
    bool sending_ = false;
    bool writtenAgain_ = false;
};

// Thousands of writes and upload steps on names that differ in letter case only: the queue shows what
// comparing every waiting name showed, after every step.
TEST(UploadQueue, KeepsTheOrderOfComparingEveryWaitingName) {
    const Names spellings[] = {{"a.html", "A.HTML", "A.html"},
                               {"\xe4nderung.html", "\xc4NDERUNG.HTML"},
                               {"\x9a.html", "\x8a.HTML"},
                               {"\xff.html", "\x9f.html"},
                               {"tafel.html", "Tafel.html"}};
    Names names;
    for (const auto& variants : spellings) names.insert(names.end(), variants.begin(), variants.end());
    // With the 11 spellings above this makes 91 names, few enough that repeats come up often.
    for (int page = 0; page < 40; ++page) {
        names.push_back(std::to_string(page) + ".html");
        names.push_back(std::to_string(page) + ".HTML");
    }

    LiveSettings settings;
    Names shown;
    UploadQueue queue(settings, [&](const Names& entries) { shown = entries; });
    ComparingQueue reference;
    // A fixed start value gives the same steps on every run, so a reported step number can be
    // reached again.
    std::uint32_t random = 12345;
    // Gives 0 to range - 1. The product wraps around, which is defined for unsigned values, and
    // the upper 16 bits are used because the low bits of such a generator repeat quickly.
    const auto next = [&random](std::uint32_t range) {
        random = random * 1103515245 + 12345;
        return (random >> 16) % range;
    };
    bool sending = false;
    for (int step = 0; step < 20000; ++step) {
        // 0 to 6 write a page. 7 to 9 begin a transfer if none is running; otherwise 7 gives the
        // page back and 8 or 9 finish it.
        const std::uint32_t what = next(10);
        if (what < 7) {
            const std::string& name = names[next(static_cast<std::uint32_t>(names.size()))];
            queue.addeintrag(name);
            reference.add(name);
        } else if (queue.empty()) {
            // No transfer can be open here, since a page being sent stays in the list.
            continue;
        } else if (!sending) {
            queue.takeFront();
            reference.take();
            sending = true;
        } else {
            if (what == 7) {
                queue.releaseFront();
                reference.release();
            } else {
                queue.removeFront();
                reference.remove();
            }
            sending = false;
        }
        ASSERT_EQ(queue.entries(), reference.entries()) << "step " << step;
        // The shown list is replaced only when the queue calls, so a change that was not reported
        // leaves it behind and fails here.
        ASSERT_EQ(shown, reference.entries()) << "step " << step;
    }
}

}  // namespace
}  // namespace dedar::upload
