#include "pages/operation_pages.h"

#include <exception>

#include "base/text/line_list.h"
#include "db/query.h"
#include "pages/page_build.h"
#include "pages/page_failure.h"
#include "pages/page_file.h"
#include "pages/page_text.h"
#include "templates/engine/makeprotokoll.h"
#include "templates/placeholders.h"

namespace dedar::pages {

namespace {

constexpr const char* kLast24Sql =
    "SELECT EINSATZNUMMER FROM EINSAETZE WHERE EROEFF > dateadd (-24 hour to current_timestamp) "
    "ORDER BY EINSATZNUMMER";
constexpr const char* kOpenSql =
    "SELECT EINSATZNUMMER FROM EINSAETZE WHERE (STATUS NOT LIKE 'Geschlossen') "
    "AND (STATUS NOT LIKE 'Termin') ORDER BY EINSATZNUMMER";

// Header, one row per operation of the query, footer. Raises on the first failing piece, so that the
// page keeps its previous content.
void writeList(PageContext& context, const char* sql, const std::string& fileName, bool withReportPages) {
    PageBuild build(context);
    const auto operations = db::OpenQuery(context.session, sql);
    const auto templateContext = context.templateContext();
    PageText page(templates::maketabtext(templateContext, context.programFolder / "einsatz_header.txt", ""));
    for (; !operations->eof(); operations->next()) {
        if (context.betweenPages) context.betweenPages();  // a long list writes no page for a while
        const std::string number = operations->asText("EINSATZNUMMER");
        page.append(templates::makeprotokoll(context.session, context.programFolder, "einsatz_zeile.txt",
                                             number, &build.memo().protocol));
        if (withReportPages) makeeinsatz(context, number);
    }
    page.append(templates::maketabtext(templateContext, context.programFolder / "einsatz_footer.txt", ""));
    writeAndQueue(context, fileName, page);
}

}  // namespace

void makeeinsatz(PageContext& context, const std::string& number) {
    try {
        if (!context.settings.offeneeins) return;
        PageBuild build(context);
        // The number keeps its text for the file name: "0042" names 0042.html for operation 42.
        const std::string fileName = number + ".html";
        // Written once per build: built again from the same data it would come out the same, and its
        // queue entry is already waiting. A write of it still under way decides whether it was.
        context.writer.settle(context.pageFolder() / fileName);
        if (build.memo().reportPages.contains(fileName)) return;
        BuildMemo& memo = build.memo();
        writePage(context, fileName,
                  PageText(templates::makeprotokoll(context.session, context.programFolder,
                                                    "einsatzbericht.txt", number, &memo.protocol)),
                  [&context, &memo, fileName](bool written) {
                      if (!written) return;
                      context.queueUpload(fileName);
                      memo.reportPages.insert(fileName);
                  });
    } catch (const std::exception& e) {
        // The report page keeps its previous content.
        pageNotBuilt(context, number + ".html", PageStep::Tag, e);
    }
}

void makelast24(PageContext& context) {
    if (!context.settings.e24) return;
    try {
        // makeeinsatz looks at offeneeins itself.
        writeList(context, kLast24Sql, "last24.html", true);
    } catch (const std::exception& e) {
        // The list keeps its previous content.
        pageNotBuilt(context, "last24.html", PageStep::Tag, e);
    }
}

void makeoffene(PageContext& context, bool withReportPages) {
    const PageBuild build(context);  // the 24-hour and the open pass share what they read
    makelast24(context);
    if (!context.settings.offeneeins) return;
    try {
        writeList(context, kOpenSql, "offene.html", withReportPages);
    } catch (const std::exception& e) {
        // The list keeps its previous content.
        pageNotBuilt(context, "offene.html", PageStep::Tag, e);
    }
}

void anzeige(PageContext& context) {
    PageBuild build(context);
    try {
        context.session.optionenquery().refresh();
        context.displayOperation = context.session.getoption("EINSATZANZEIGE", "-1");
        if (context.displayOperation != "-1") {
            try {
                writePage(context, "tafel.html",
                          PageText(templates::makeprotokoll(context.session, context.programFolder,
                                                            "einsatzanzeige.txt", context.displayOperation,
                                                            &build.memo().protocol)));
            } catch (const std::exception& e) {
                // The board keeps its previous content and is sent again all the same.
                pageNotBuilt(context, "tafel.html", PageStep::Tag, e);
            }
            queueAfterWrites(context, "tafel.html");
        } else {
            writeAndQueue(context, "tafel.html",
                          PageText(text::loadFile(context.programFolder / "tafel.txt")));
        }
    } catch (const std::exception& e) {
        // Options or "tafel.txt" unreadable: nothing is written or queued.
        pageNotBuilt(context, "tafel.html", PageStep::Template, e);
    }
}

}  // namespace dedar::pages
