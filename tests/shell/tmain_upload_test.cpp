// The FTP timer and the upload pass that a database connect starts, with a real FTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "shell/tmain_world.h"
#include "support/ftp_peer.h"
#include "support/ftp_server.h"

namespace dedar::shell {
namespace {

using testing::Names;
using testing::ProgramSettings;
using testing::TmainWorld;

const Names kWholePass{"Verbinde...", "Verbunden.", "Upload...", "Upload komplett.", "Getrennt."};

// Settings that name the server and its account for the upload.
ProgramSettings uploadTo(const testing::FtpServer& server, bool ticked, const std::string& interval,
                         const std::string& dir) {
    ProgramSettings settings;
    settings.ftpUpload = ticked;
    settings.interval = interval;
    settings.ftpHost = server.options().address;
    settings.ftpUser = server.options().user;
    settings.ftpPassword = server.options().password;  // in clear, as an older program left it
    settings.dir = dir;
    return settings;
}

// Writes the settings, makes Tmain with its uploads going to ftpPort, takes its link and opens the database.
::testing::AssertionResult startConnected(TmainWorld& world, const ProgramSettings& settings,
                                          std::uint16_t ftpPort) {
    world.writeSettings(settings);
    world.start(ftpPort);
    if (!world.linkUp()) return ::testing::AssertionFailure() << "the link did not come up";
    if (!world.openDatabase()) return ::testing::AssertionFailure() << "the database did not open";
    return ::testing::AssertionSuccess();
}

TEST(TmainUpload, TickedUploadArmsTheTimerAndOnePassUploadsEveryPageAtConnect) {
    testing::FtpServerOptions options;
    options.subfolder = "htdocs/dedar";
    const testing::FtpServer server(options);
    TmainWorld world;
    ASSERT_TRUE(startConnected(world, uploadTo(server, true, "120", "/htdocs/dedar"), server.port()));
    ASSERT_TRUE(world.uploadEnded());

    EXPECT_EQ(world.probe().ftp_timer().interval(), 120000);
    EXPECT_TRUE(world.probe().ftp_timer().isActive());
    EXPECT_TRUE(world.probe().ftpTimerEnabled());
    EXPECT_EQ(world.observer.ftpLabels, kWholePass);
    EXPECT_TRUE(world.probe().liste().empty());
    ASSERT_FALSE(world.observer.queues.empty());
    EXPECT_EQ(world.observer.queues.back(), Names{});

    Names stored;
    for (const auto& command : server.commands())
        if (command.starts_with("STOR ")) stored.push_back(command.substr(5));
    std::ranges::sort(stored);
    EXPECT_EQ(stored, testing::kPagesAtConnect);
    for (const auto& name : testing::kPagesAtConnect) {
        SCOPED_TRACE(name);
        EXPECT_EQ(server.read("htdocs/dedar/" + name), world.page(name));
    }
    EXPECT_EQ(world.observer.errors, Names{});
}

// Unticked, the interval is set all the same and no pass runs. Once a connect has started the timer,
// a later connect never stops it, and an interval of 0 leaves only the pass at connect.
TEST(TmainUpload, TimerFollowsTheTickAtEachConnectAndIsNeverDisabled) {
    TmainWorld world;
    world.writeSettings({});
    world.start();
    ASSERT_TRUE(world.linkUp());
    const auto reconnect = [&] {
        world.peer.close();
        if (!world.linkDown()) return false;
        world.tmain->connect_buttonClick();
        return world.linkUp() && world.openDatabase() && world.uploadEnded();
    };

    ASSERT_TRUE(world.openDatabase());
    EXPECT_EQ(world.probe().ftp_timer().interval(), 120000);
    EXPECT_FALSE(world.probe().ftp_timer().isActive());
    EXPECT_EQ(world.observer.ftpLabels, Names{});
    EXPECT_TRUE(world.probe().liste().empty());

    // Ticked, with no FTP server named: the pass runs at once and stops at connecting.
    world.tmain->settings().ftpupload = true;
    world.tmain->settings().uploadtime = "30";
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(world.probe().ftp_timer().interval(), 30000);
    EXPECT_TRUE(world.probe().ftp_timer().isActive());
    EXPECT_EQ(world.observer.ftpLabels, Names{"Verbinde..."});
    EXPECT_EQ(world.probe().liste().entries().size(), testing::kPagesAtConnect.size());

    world.tmain->settings().ftpupload = false;
    world.tmain->settings().uploadtime = "45";
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(world.probe().ftp_timer().interval(), 45000);
    EXPECT_TRUE(world.probe().ftp_timer().isActive());
    EXPECT_EQ(world.observer.ftpLabels, Names{"Verbinde..."});

    world.tmain->settings().ftpupload = true;
    world.tmain->settings().uploadtime = "0";
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(world.probe().ftp_timer().interval(), 0);
    EXPECT_FALSE(world.probe().ftp_timer().isActive());
    EXPECT_TRUE(world.probe().ftpTimerEnabled());
    EXPECT_EQ(world.observer.ftpLabels, (Names{"Verbinde...", "Verbinde..."}));
    EXPECT_EQ(world.observer.errors, Names{});
}

// Unticked when the database connects, no pass runs: neither then nor at the timer's interval, and no page
// is queued, although a server that would take every page is named.
TEST(TmainUpload, UntickedUploadNeverReachesTheServer) {
    const testing::FtpServer server;
    TmainWorld world;
    ASSERT_TRUE(startConnected(world, uploadTo(server, false, "1", ""), server.port()));
    world.peer.sendFrame("EINSATZ|UPDATE|42");  // pages written after the connect are not queued either
    ASSERT_TRUE(world.peer.enquire());

    // Three intervals of a timer that must not run.
    testing::waitUntil([] { return false; }, std::chrono::seconds(3));

    EXPECT_EQ(server.commands(), Names{});
    EXPECT_EQ(world.observer.ftpLabels, Names{});
    EXPECT_FALSE(world.probe().uploadPass().running());
    EXPECT_FALSE(world.probe().ftp_timer().isActive());
    EXPECT_TRUE(world.probe().liste().empty());
    EXPECT_EQ(world.observer.errors, Names{});
}

// A server that never answers holds up neither the link nor the close of the program.
TEST(TmainUpload, PassOnAHangingServerHoldsUpNeitherTheLinkNorTheClose) {
    const testing::FtpPeer hanging({.behaviour = "silent"});
    TmainWorld world;
    ProgramSettings settings;
    settings.ftpUpload = true;
    settings.ftpHost = "127.0.0.1";
    ASSERT_TRUE(startConnected(world, settings, hanging.port()));

    ASSERT_TRUE(world.probe().uploadPass().running());
    EXPECT_TRUE(world.peer.enquire());
    EXPECT_TRUE(world.probe().uploadPass().running());
    EXPECT_EQ(world.observer.ftpLabels, Names{"Verbinde..."});

    const auto closing = std::chrono::steady_clock::now();
    world.tmain.reset();
    // Far below the reply limit of 60 s, which a close that waited for the pass would take.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(10));
}

}  // namespace
}  // namespace dedar::shell
