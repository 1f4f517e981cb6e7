#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/live_settings.h"
#include "pages/page_context.h"
#include "pages/page_file.h"
#include "pages/page_writer.h"
#include "support/fixture_database.h"
#include "support/fixture_session.h"
#include "support/temp_folder.h"
#include "upload/upload_queue.h"

namespace dedar::testing {

// A program folder holding the templates of tests/fixtures/templates/<kind> for every kind given, and an
// empty page folder.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::vector<std::string>& templateKinds) {
        for (const auto& kind : templateKinds)
            for (const auto& entry : std::filesystem::directory_iterator(fixturePath("templates/" + kind)))
                std::filesystem::copy_file(entry.path(), folder.path() / entry.path().filename());
        std::filesystem::create_directory(pageFolder());
    }

    TempFolder folder;

    std::filesystem::path pageFolder() const { return folder.path() / "html"; }
    std::string page(const std::string& name) const { return folder.read("html/" + name); }
    void writePage(const std::string& name, const std::string& bytes) const {
        folder.write("html/" + name, bytes);
    }
    void removeTemplate(const std::string& name) const { std::filesystem::remove(folder.path() / name); }

    // The files in the page folder, sorted by name; not the program's temporary files, under which a
    // replaced page waits a moment after its build to be removed.
    std::vector<std::string> pageNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(pageFolder()))
            if (!entry.path().filename().string().starts_with(pages::kTemporaryPagePrefix))
                names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    void clearPages() const {
        for (const auto& entry : std::filesystem::directory_iterator(pageFolder()))
            std::filesystem::remove(entry);
    }
};

// What the page makers build from: a fixture session with its lookup queries open, a program folder
// holding the templates of tests/fixtures/templates/<templates> and an empty page folder, a clock that
// stands still at `now`, every switch on and an upload queue without listener.
class PageWorld : public FixtureSession, public ProgramFolder {
public:
    PageWorld(const std::vector<std::string>& sqlFiles, const std::string& templates, DateTime now)
        : FixtureSession(sqlFiles),
          ProgramFolder({templates}),
          context{session,
                  settings,
                  folder.path(),
                  format,
                  [now] { return now; },
                  [this](const std::string& fileName) { queue.addeintrag(fileName); },
                  displayOperation,
                  writer} {
        session.openLookupQueries();
    }

    // Inside a build the program's writes land while it goes on: the page once they have, and a change
    // made behind the program's back after them.
    std::string page(const std::string& name) const {
        writer.settle(pageFolder() / name);
        return ProgramFolder::page(name);
    }
    void writePage(const std::string& name, const std::string& bytes) const {
        writer.settle(pageFolder() / name);
        ProgramFolder::writePage(name, bytes);
    }

    LiveSettings settings;
    upload::UploadQueue queue{settings, nullptr};
    std::string displayOperation;
    mutable pages::PageWriter writer;  // looking at a page lets the writes of it land
    pages::PageContext context;
};

}  // namespace dedar::testing
