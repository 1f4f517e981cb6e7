// The window beside a long page build, as the workstation program runs them: its event loop turns all the
// while, so it repaints and takes clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "shell/tmain.h"
#include "shell/tmain_world.h"
#include "shell/window/main_window.h"

namespace dedar::shell {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Runs the test's event loop, which the program shares, for the time given.
void runFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    waitUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

// A click as the user makes it: press and release, delivered by the event loop.
void postClick(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
    }
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

TEST(WindowDuringABuild, RepaintsAndTakesClicksWhileALongBuildRuns) {
    const testing::FixtureDatabase database({"tableaus.sql", "alarms.sql", "operations.sql"});
    const testing::ProgramFolder program({"tableau", "operations"});
    const testing::TempFolder keys;
    testing::DispatchPeer peer;
    program.folder.write("hmtl.ini", testing::ProgramSettings{}.text(peer.port()));
    MainWindow window;
    window.presetTrayAvailable(false);
    Tmain tmain(
        program.folder.path(), FormatSettings::german(), window,
        [&window](Tmain& starting) { window.bindSettings(starting.settings()); }, localNow,
        keys.path() / "ftp-password.key");
    window.showSettings();
    window.show();
    PaintCounter counter;
    window.installEventFilter(&counter);

    ASSERT_TRUE(peer.accept());
    peer.sendFrame("KONFIG|DBPATH|" + database.host() + "|" + database.path());
    peer.sendFrame("KONFIG|DBACCOUNT|" + database.user() + "|" +
                   testing::scrambledByTheServer(database.password()));
    ASSERT_TRUE(peer.waitForFrames(2));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(program.pageFolder() / "last24.html"); }));
    database.addOperations(4000);

    // The last 24 hours' report pages come first, their list after them.
    program.clearPages();
    peer.sendFrame("EINSATZ|UPDATE|47");
    ASSERT_TRUE(waitUntil([&] { return !program.pageNames().empty(); }));
    auto* e24 = window.findChild<QCheckBox*>(QStringLiteral("e24"));
    ASSERT_NE(e24, nullptr);
    const bool ticked = e24->isChecked();
    const int paintsBefore = counter.paints;
    for (int i = 0; i < 10; ++i) {
        window.update();
        runFor(50ms);
    }
    postClick(e24);
    runFor(50ms);
    ASSERT_FALSE(std::filesystem::exists(program.pageFolder() / "last24.html")) << "the build ended too soon";
    std::cout << "paints during the build: " << counter.paints - paintsBefore << "\n";
    EXPECT_GE(counter.paints - paintsBefore, 5);
    EXPECT_NE(e24->isChecked(), ticked);
    EXPECT_NE(tmain.settings().e24, ticked);
}

}  // namespace
}  // namespace dedar::shell

// The window needs the widget application, which must end before Qt's own globals do.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
