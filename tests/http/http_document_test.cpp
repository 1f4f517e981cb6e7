/*
 * Follows a request target on its way to a file: requestDocument() cuts and decodes it, pagePath()
 * puts the page folder in front, and resolveInside() normalizes the result and gives a file only
 * if it lies below that folder. The first two let ".." through; turning it away is left to the
 * last.
 */
#include "http/http_document.h"

#include <gtest/gtest.h>

namespace dedar::http {
namespace {

// The order of steps shows in the table: query and fragment are cut and backslashes turned before
// decoding, so %3f and %5c survive as plain characters. Decoding runs once, so %252e becomes %2e
// and not a dot, and incomplete escapes stay as they are.
TEST(HttpDocument, FormsTheDocumentFromTheTarget) {
    const struct {
        const char* target;
        std::string document;
    } cases[] = {
        {"/alarm.html", "/alarm.html"},
        {"/alarm.html?x=1", "/alarm.html"},
        {"/alarm.html?x=1#top", "/alarm.html"},
        {"/alarm.html#top", "/alarm.html"},
        {"/a?b\\c", "/a"},
        {"\\sub\\page.html", "/sub/page.html"},
        {"/al%61rm.html", "/alarm.html"},
        {"/my%20page.html", "/my page.html"},
        {"/a+b.html", "/a+b.html"},
        {"/%2e%2e/secret.txt", "/../secret.txt"},
        {"/%2E%2E%2fsecret.txt", "/../secret.txt"},
        {"/%252e%252e/x", "/%2e%2e/x"},
        {"/%5c..%5cx", "/\\..\\x"},
        {"/%3fq.html", "/?q.html"},
        {"/%23a.html", "/#a.html"},
        {"/%e4%F6.html", "/\xe4\xf6.html"},
        {"/%zz%4", "/%zz%4"},
        {"/%", "/%"},
        {"/%00x", std::string("/\0x", 3)},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(requestDocument(c.target), c.document) << c.target;
}

// The folder and a slash are simply put in front, hence the double slash. Only a document of
// exactly "/" becomes index.html.
TEST(HttpDocument, FormsThePathAsTheFailureAnswerShowsIt) {
    EXPECT_EQ(pagePath("/p/html", "/alarm.html"), "/p/html//alarm.html");
    EXPECT_EQ(pagePath("/p/html", "/"), "/p/html/index.html");
    EXPECT_EQ(pagePath("/p/html", "alarm.html"), "/p/html/alarm.html");
    EXPECT_EQ(pagePath("/p/html", "//"), "/p/html///");
}

// What counts is where the path ends up: "../html/alarm.html" leaves and comes back, so it is
// accepted, while "../htmlx" merely begins with the same letters and is not. The folder itself is
// no file either.
TEST(HttpDocument, ResolvesOnlyPathsInsideThePageFolder) {
    const std::filesystem::path folder = "/p/html";
    const struct {
        std::string path;
        const char* file;  // nullptr: outside
    } cases[] = {
        {"/p/html//alarm.html", "/p/html/alarm.html"},
        {"/p/html/index.html", "/p/html/index.html"},
        {"/p/html//sub/./page.html", "/p/html/sub/page.html"},
        {"/p/html//sub/../alarm.html", "/p/html/alarm.html"},
        {"/p/html//../html/alarm.html", "/p/html/alarm.html"},
        {"/p/html/\\sub\\page.html", "/p/html/sub/page.html"},
        {"/p/html///etc/passwd", "/p/html/etc/passwd"},
        {"/p/html//%2e%2e/secret.txt", "/p/html/%2e%2e/secret.txt"},
        {"/p/html//../secret.txt", nullptr},
        {"/p/html//..\\secret.txt", nullptr},
        {"/p/html//sub/../../secret.txt", nullptr},
        {"/p/html//../../../../etc/passwd", nullptr},
        {"/p/html//../htmlx/page.html", nullptr},
        {"/p/html//..", nullptr},
        {"/p/html//.", nullptr},
        {"/p/html/", nullptr},
        {std::string("/p/html//a\0b", 12), nullptr},
    };
    for (const auto& c : cases) {
        const auto file = resolveInside(folder, c.path);
        // The message may dereference the empty-or-not result because it is evaluated only when
        // the expectation fails, that is, when there is a file.
        if (c.file == nullptr)
            EXPECT_FALSE(file) << c.path << " -> " << file->string();
        else
            EXPECT_EQ(file, std::filesystem::path(c.file)) << c.path;
    }
}

// With a relative folder, "html//../../html/x" normalizes to "../html/x", a different folder of
// the same name one level up.
TEST(HttpDocument, RelativeFolderNeverClaimsWhatLiesAboveIt) {
    EXPECT_FALSE(resolveInside("html", "html//../../html/x"));
    EXPECT_EQ(resolveInside("html", "html//sub/../x"), std::filesystem::path("html/x"));
}

}  // namespace
}  // namespace dedar::http
