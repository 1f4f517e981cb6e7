#include <QApplication>
#include <QCoreApplication>
#include <QScopeGuard>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/close_signals.h"
#include "shell/command_line.h"
#include "shell/cp1252.h"
#include "shell/headless_reporter.h"
#include "shell/locale_format.h"
#include "shell/tmain.h"
#include "shell/version.h"
#include "shell/window/main_window.h"

namespace {

using dedar::shell::CloseSignals;
using dedar::shell::CommandLine;
using dedar::shell::HeadlessReporter;
using dedar::shell::MainWindow;
using dedar::shell::Tmain;

// Exit statuses beside 0.
constexpr int kSettingsNotWritten = 1;
constexpr int kWrongCommandLine = 2;

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool hasDisplay(const CommandLine& commandLine) {
    return commandLine.qtPlatform || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

// Nobody can answer an error here, so a close that cannot write the settings ends the program all the
// same, with the error reported and the file as it was.
int runHeadless(QCoreApplication& app, CloseSignals& closeSignals, const std::filesystem::path& folder) {
    HeadlessReporter reporter;
    Tmain tmain(folder, dedar::shell::systemFormatSettings(), reporter);
    closeSignals.setCloseHandler(
        [&tmain] { QCoreApplication::exit(tmain.FormClose() ? 0 : kSettingsNotWritten); });
    const auto noMoreHandler = qScopeGuard([&closeSignals] { closeSignals.setCloseHandler({}); });
    tmain.FormCreate();
    return app.exec();
}

int runWindow(QApplication& app, CloseSignals& closeSignals, const std::filesystem::path& folder) {
    app.setQuitOnLastWindowClosed(false);  // the window hides to the tray, and error boxes open alone
    MainWindow window;
    Tmain tmain(folder, dedar::shell::systemFormatSettings(), window);
    window.bindSettings(tmain.settings());
    window.setCloseHandler([&tmain] { return tmain.FormClose(); });
    QObject::connect(&window, &MainWindow::connectClicked, &tmain, &Tmain::connect_buttonClick);
    // exit rather than quit: a close while start-up's error box waits must end that box's loop too
    bool closed = false;
    QObject::connect(&window, &MainWindow::closed, &app, [&closed] {
        closed = true;
        QCoreApplication::exit(0);
    });
    closeSignals.setCloseHandler([&window] { window.close(); });
    const auto noMoreHandler = qScopeGuard([&closeSignals] { closeSignals.setCloseHandler({}); });
    tmain.FormCreate();
    if (closed) return 0;
    window.showSettings();
    window.show();
    return app.exec();
}

int run(int argc, char** argv) {
    const CommandLine commandLine =
        dedar::shell::parseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!commandLine.error.empty()) {
        std::cerr << "dedar: " << commandLine.error << "\n" << dedar::shell::usageText();
        return kWrongCommandLine;
    }
    if (commandLine.help) {
        std::cout << dedar::shell::helpText();
        return 0;
    }
    if (commandLine.version) {
        std::cout << "dedar " << dedar::shell::kVersion << "\n";
        return 0;
    }

    const bool headless = commandLine.headless || !hasDisplay(commandLine);
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(dedar::shell::fromCp1252(dedar::shell::kApplicationTitle));

    std::error_code ec;
    const std::filesystem::path folder =
        commandLine.dir ? std::filesystem::absolute(*commandLine.dir, ec)
                        : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        std::cerr << "dedar: " << folder.string() << " is not a folder\n";
        return kWrongCommandLine;
    }
    // Lives past the owner's end, so that a second signal also ends a slow shutdown.
    CloseSignals closeSignals;
    return headless ? runHeadless(*app, closeSignals, folder)
                    : runWindow(static_cast<QApplication&>(*app), closeSignals, folder);
}

}  // namespace

int main(int argc, char** argv) {
    // A peer that has gone must end its own connection with an error, never the program.
    signal(SIGPIPE, SIG_IGN);
    // Before any thread starts, so that every thread inherits the mask.
    CloseSignals::block();
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "dedar: " << dedar::shell::cp1252ToUtf8(e.what()) << "\n";
        return EXIT_FAILURE;
    }
}
