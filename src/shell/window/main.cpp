#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/cp1252.h"
#include "shell/headless_reporter.h"
#include "shell/locale_format.h"
#include "shell/tmain.h"
#include "shell/window/main_window.h"

namespace {

using dedar::shell::HeadlessReporter;
using dedar::shell::MainWindow;
using dedar::shell::Tmain;

struct Options {
    bool headless = false;
    std::optional<std::filesystem::path> dir;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--dir" && i + 1 < argc) {
            options.dir = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool hasDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"); }

struct SignalFd {
    explicit SignalFd(const sigset_t& set) : fd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC)) {}
    ~SignalFd() {
        if (fd >= 0) ::close(fd);
    }
    SignalFd(const SignalFd&) = delete;
    SignalFd& operator=(const SignalFd&) = delete;
    const int fd;
};

// Empties the signal queue; the signals themselves only ask for a close.
void drain(int fd) {
    signalfd_siginfo info{};
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
}

int runHeadless(QCoreApplication& app, QSocketNotifier& closeRequests, const std::filesystem::path& folder) {
    HeadlessReporter reporter;
    Tmain tmain(folder, dedar::shell::systemFormatSettings(), reporter);
    QObject::connect(&closeRequests, &QSocketNotifier::activated, &tmain, [&] {
        drain(static_cast<int>(closeRequests.socket()));
        if (tmain.FormClose()) app.quit();
    });
    tmain.FormCreate();
    return app.exec();
}

int runWindow(QApplication& app, QSocketNotifier& closeRequests, const std::filesystem::path& folder) {
    app.setQuitOnLastWindowClosed(false);  // the window hides to the tray, and error boxes open alone
    MainWindow window;
    Tmain tmain(folder, dedar::shell::systemFormatSettings(), window);
    window.bindSettings(tmain.settings());
    window.setCloseHandler([&tmain] { return tmain.FormClose(); });
    QObject::connect(&window, &MainWindow::connectClicked, &tmain, &Tmain::connect_buttonClick);
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit);
    QObject::connect(&closeRequests, &QSocketNotifier::activated, &window, [&] {
        drain(static_cast<int>(closeRequests.socket()));
        window.close();
    });
    tmain.FormCreate();
    window.showSettings();
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // A peer that has gone must end its own connection with an error, never the program.
    signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread starts, so that every thread inherits the mask and the Firebird client's
    // own handlers never see these signals: they arrive through the signalfd below.
    sigset_t closeSignals;
    sigemptyset(&closeSignals);
    sigaddset(&closeSignals, SIGINT);
    sigaddset(&closeSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &closeSignals, nullptr);

    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: dedar [--headless] [--dir FOLDER]\n";
        return 2;
    }
    const bool headless = options->headless || !hasDisplay();
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(dedar::shell::fromCp1252(dedar::shell::kApplicationTitle));

    std::error_code ec;
    const std::filesystem::path folder =
        options->dir ? std::filesystem::absolute(*options->dir, ec)
                     : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        std::cerr << "dedar: " << folder.string() << " is not a folder\n";
        return 2;
    }

    const SignalFd signalFd(closeSignals);
    if (signalFd.fd < 0) {
        std::cerr << "dedar: signalfd failed\n";
        return 1;
    }
    QSocketNotifier closeRequests(signalFd.fd, QSocketNotifier::Read);
    return headless ? runHeadless(*app, closeRequests, folder)
                    : runWindow(static_cast<QApplication&>(*app), closeRequests, folder);
}
