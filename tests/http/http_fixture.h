#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/http_server.h"
#include "support/temp_folder.h"

namespace dedar::http::testing {

// Every text the server gives its label, in order; filled from connection threads.
class LabelLog {
public:
    std::function<void(const std::string&)> callback() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
        };
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// A program folder in a fresh temporary folder with its page folder "html" and a secret file beside
// it, and a running server on a free port serving the page folder. The clock stands at 14:05:09 until a
// test sets it.
struct PageServer {
    explicit PageServer(HttpServerLimits limits = {}) {
        std::filesystem::create_directory(pages);
        root.write("secret.txt", kSecret);
        server = std::make_unique<HttpServer>(
            pages, FormatSettings::german(),
            [this] {
                std::lock_guard lock(clockMutex);
                return now;
            },
            labels.callback(), limits);
        server->start("0");
        port = server->port();
    }

    std::filesystem::path writePage(const std::string& name, const std::string& bytes) const {
        return root.write("html/" + name, bytes);
    }
    void setClock(const DateTime& time) {
        std::lock_guard lock(clockMutex);
        now = time;
    }
    // Stops the server; afterwards every connection thread has ended and the label log is complete.
    void stop() { server.reset(); }

    static std::string requestText(const std::string& document) {
        return "14:05:09 Request \"" + document + "\"";
    }

    static constexpr const char* kSecret = "secret beside the page folder";

    dedar::testing::TempFolder root;
    std::filesystem::path pages = root.path() / "html";
    LabelLog labels;
    std::mutex clockMutex;
    DateTime now{2024, 3, 5, 14, 5, 9, 0};
    std::unique_ptr<HttpServer> server;
    int port = 0;
};

}  // namespace dedar::http::testing
