#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dedar::testing {

// A program started without a shell, its standard output and error read line by line, as one stream. Waits
// are bounded so that a broken program fails the test instead of hanging it. The destructor kills a program
// still running, by its process id.
class ProgramProcess {
public:
    // environment: variables set (or, with an empty value, removed) on top of the test's own.
    ProgramProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // True once the output holds a line that matches and no earlier wait has taken; reads on until
    // then, or until the program closes it or the limit passes (false). Lines may come in any order.
    bool waitForLine(const std::function<bool(const std::string&)>& matches,
                     std::chrono::seconds limit = std::chrono::seconds(60));
    bool waitForLine(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(60));
    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }

    void signal(int number) const;
    // The exit code, or -1 when the program has not ended within the limit or ended by a signal.
    int waitForExit(std::chrono::seconds limit = std::chrono::seconds(60));
    bool running();

private:
    bool readLine(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int stderr_ = -1;
    bool reaped_ = false;
    std::string pending_;
    std::vector<std::string> lines_;
    std::vector<bool> taken_;
};

}  // namespace dedar::testing
