#include "shell/program_main.h"

#include <QScopeGuard>

#include <string.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/platform/process_signals.h"
#include "base/text/cp1252.h"
#include "shell/command_line.h"
#include "shell/headless_reporter.h"
#include "shell/locale_format.h"
#include "shell/qstring_cp1252.h"
#include "shell/service_notify.h"
#include "shell/tmain.h"
#include "shell/version.h"

namespace dedar::shell {
namespace {

// Exit statuses beside 0.
constexpr int kSettingsNotWritten = 1;
constexpr int kWrongCommandLine = 2;
constexpr int kSettingsNotRead = 3;

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool hasDisplay(const CommandLine& commandLine) {
    return commandLine.qtPlatform || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

// Nobody can answer an error here, so a close that cannot write the settings ends the program all the
// same, with the error reported and the file as it was.
int runHeadless(QCoreApplication& app, CloseSignals& closeSignals, const std::filesystem::path& folder,
                bool logRequests) {
    ServiceNotify notify;
    ServiceReporter reporter(notify, std::cerr, stderrStamp());
    int status = 0;
    {
        // Start-up runs no event loop here, so a signal meanwhile waits for this handler.
        Tmain tmain(folder, systemFormatSettings(), reporter, [logRequests](Tmain& starting) {
            if (logRequests) starting.logRequests();
        });
        // Its error line is out; running on without the settings would serve nothing and link nowhere.
        if (!tmain.settingsRead()) {
            status = kSettingsNotRead;
        } else {
            notify.ready(reporter.status());
            closeSignals.setCloseHandler([&tmain, &notify] {
                notify.stopping();
                QCoreApplication::exit(tmain.closeHeadless() ? 0 : kSettingsNotWritten);
            });
            closeSignals.setReloadHandler([&tmain, &notify, &reporter] {
                notify.reloading();
                tmain.reloadSettings();
                notify.reloaded(reporter.status());
            });
            const auto noMoreHandler = qScopeGuard([&closeSignals] {
                closeSignals.setCloseHandler({});
                closeSignals.setReloadHandler({});
            });
            status = app.exec();
        }
    }
    const int signal = closeSignals.taken();
    const std::string why =
        signal != 0 ? std::string("closed by SIG") + sigabbrev_np(signal) : std::string("ended");
    const char* failure = status == kSettingsNotRead      ? ", the settings could not be read"
                          : status == kSettingsNotWritten ? ", the settings were not written"
                                                          : "";
    reporter.logged(status == 0 ? LogLevel::Info : LogLevel::Error, "program",
                    "stopped: " + why + failure + ", exit status " + std::to_string(status));
    return status;
}

int run(int argc, char** argv, Executable executable, WindowMode* window) {
    const char* name = nameOf(executable);
    const CommandLine commandLine = parseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!commandLine.error.empty()) {
        std::cerr << name << ": " << commandLine.error << "\n" << usageText(executable);
        return kWrongCommandLine;
    }
    if (commandLine.help) {
        std::cout << helpText(executable);
        return 0;
    }
    if (commandLine.version) {
        std::cout << name << " " << kVersion << "\n";
        return 0;
    }

    const bool headless = window == nullptr || commandLine.headless || !hasDisplay(commandLine);
    const std::unique_ptr<QCoreApplication> app =
        headless ? std::make_unique<QCoreApplication>(argc, argv) : window->makeApplication(argc, argv);
    QCoreApplication::setApplicationName(fromCp1252(kApplicationTitle));

    std::error_code ec;
    const std::filesystem::path folder =
        commandLine.dir ? std::filesystem::absolute(*commandLine.dir, ec)
                        : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        std::cerr << name << ": " << folder.string() << " is not a folder\n";
        return kWrongCommandLine;
    }
    // Lives past the owner's end, so that a second signal also ends a slow shutdown.
    CloseSignals closeSignals;
    return headless ? runHeadless(*app, closeSignals, folder, commandLine.logRequests)
                    : window->run(*app, closeSignals, folder);
}

}  // namespace

int programMain(int argc, char** argv, WindowMode* window) {
    const Executable executable = window != nullptr ? Executable::dedar : Executable::dedarNox;
    // A peer that has gone must end its own connection with an error, never the program.
    platform::ignoreBrokenPipe();
    // Before any thread starts, so that every thread inherits the mask.
    platform::blockCloseSignals();
    try {
        return run(argc, argv, executable, window);
    } catch (const std::exception& e) {
        std::cerr << nameOf(executable) << ": " << text::cp1252ToUtf8(e.what()) << "\n";
        return EXIT_FAILURE;
    }
}

}  // namespace dedar::shell
