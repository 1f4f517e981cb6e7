#pragma once

#include <QCoreApplication>

#include <filesystem>
#include <memory>

#include "shell/close_signals.h"

namespace dedar::shell {

// The window of the executable that has one (dedar); dedar-nox has none and links no GUI library.
class WindowMode {
public:
    virtual ~WindowMode() = default;
    // The application object that the window needs.
    virtual std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) = 0;
    // Runs the program with its window until it closes; returns the exit status.
    virtual int run(QCoreApplication& app, CloseSignals& closeSignals,
                    const std::filesystem::path& folder) = 0;
};

// main() of both executables: the command line, --help and --version, the program folder, the close
// signals and headless mode. Without a window mode (dedar-nox) the program always runs headless.
int programMain(int argc, char** argv, WindowMode* window);

}  // namespace dedar::shell
