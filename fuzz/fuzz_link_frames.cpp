// Reads from the dispatch server as the link takes them: framing, the backlog of waiting messages,
// SplitList and the dispatch table. A 0xFF byte ends a read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"
#include "link/dispatch_backlog.h"
#include "link/dispatch_table.h"
#include "link/dispatch_target.h"
#include "link/framing.h"
#include "link/xor_text.h"

namespace {

class IdleTarget : public dedar::link::DispatchTarget {
public:
    void setDatabaseUser(const std::string&) override {}
    void setDatabasePassword(const std::string&) override {}
    void setDatabasePath(const std::string&) override {}
    void setDatabaseHost(const std::string&) override {}
    void openDatabase() override {}
    void setStatusPanel(const std::string&) override {}
    unsigned char passwordKey() const override { return dedar::link::kDefaultPasswordKey; }
    const std::string& displayOperation() const override { return displayed_; }
    void alarm() override {}
    void fms(const std::string&) override {}
    void anzeige() override {}
    void makeoffene(bool) override {}
    void makeeinsatz(const std::string&) override {}

private:
    std::string displayed_ = "1";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    dedar::link::DispatchBacklog backlog;
    std::uint64_t reads = 0;
    while (!rest.empty()) {
        const std::string_view received = rest.substr(0, rest.find('\xff'));
        rest.remove_prefix(std::min(rest.size(), received.size() + 1));
        const std::uint64_t read = ++reads;
        int acks = 0;
        dedar::link::HandleIncoming(
            received, [&acks](const std::string&) { ++acks; },
            [&backlog, read](std::string_view message) { backlog.add(message, read); });
        // The ENQ is answered once, whatever the frames hold.
        if (acks != (received.find(dedar::link::kEnq) != std::string_view::npos ? 1 : 0)) std::abort();
    }

    IdleTarget target;
    while (!backlog.empty()) {
        const auto message = backlog.take();
        try {
            dedar::link::DispatchMessage(message.text, "localhost", target);
        } catch (const dedar::Error&) {
            backlog.dropRestOfRead(message);  // a message lacking a field ends its read
        }
    }
    return 0;
}
