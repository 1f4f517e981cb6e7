#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/date_time.h"
#include "base/format_settings.h"
#include "base/live_settings.h"
#include "base/page_step.h"
#include "db/session.h"
#include "pages/page_writer.h"
#include "templates/placeholders.h"

namespace dedar::pages {

struct BuildMemo;

// The newest of today's radio alarms on the alarm page.
struct ListedAlarm {
    std::string code;
    std::string label;
    DateTime time;  // local, as the database gives it
};

// How a tableau page finds its vehicles: one query for the tableau, or one per position (the way the
// first serves as a reference for, and falls back to).
enum class VehicleLookup { PerTableau, PerPosition };

// What every page maker works with. Owned by Tmain; page makers borrow it for one build.
struct PageContext {
    db::Session& session;
    const LiveSettings& settings;
    std::filesystem::path programFolder;
    const FormatSettings& format;
    Clock clock;
    // Queues the page's upload (only while FTP upload is ticked); the queue belongs to another thread.
    std::function<void(const std::string& fileName)> queueUpload;
    // The operation on display; written by anzeige, compared by the link.
    std::string& displayOperation;
    // Writes the pages of a build while the build goes on; see writePage.
    PageWriter& writer;
    // Told of every page once it is in place, with its bytes, in the order written (see PageWriter).
    std::function<void(const std::filesystem::path& file, std::string bytes)> pageWritten = {};
    // Told of every page that failed to be built or written, with the step and the cause; the page keeps
    // its previous content.
    std::function<void(const std::string& page, PageStep step, const std::string& cause)> pageFailed = {};
    // Told of the newest radio alarm once the alarm page that lists it is in place.
    std::function<void(const ListedAlarm& newest)> alarmListed = {};
    // Called before every page handed over and every row of an operation list; what it raises ends the
    // build (the program stopping).
    std::function<void()> betweenPages = {};
    // What the build under way has read once; set by PageBuild while a build runs.
    BuildMemo* build = nullptr;
    VehicleLookup vehicleLookup = VehicleLookup::PerTableau;

    std::filesystem::path pageFolder() const { return programFolder / "html"; }
    // Inside a build, its templates are read through the build's memo.
    templates::TemplateContext templateContext() const;
};

}  // namespace dedar::pages
