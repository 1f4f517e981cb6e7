#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dedar::shell {

// What the command line asks for. Qt's own options (-platform NAME, -style NAME, ...) are let through
// for Qt, which takes them from the arguments itself.
struct CommandLine {
    bool headless = false;
    std::optional<std::filesystem::path> dir;
    bool help = false;
    bool version = false;
    // Every HTTP request gets a line in the log.
    bool logRequests = false;
    // A Qt platform was named: the window has somewhere to go even without a display in the environment.
    bool qtPlatform = false;
    // Why the command line is wrong; empty when it is right.
    std::string error;
};

// The arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// The two executables built from these sources: dedar, with the window, and dedar-nox, the server build
// that links no GUI library and always runs headless.
enum class Executable { dedar, dedarNox };
const char* nameOf(Executable executable);

// The one-line usage, and the full text of --help.
std::string usageText(Executable executable);
std::string helpText(Executable executable);

}  // namespace dedar::shell
