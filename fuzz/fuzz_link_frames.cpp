// The bytes of one read from the dispatch server: framing, SplitList and the dispatch table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"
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
    std::string linkHost() const override { return "localhost"; }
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
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    IdleTarget target;
    int acks = 0;
    try {
        dedar::link::HandleIncoming(
            received, [&acks](const std::string&) { ++acks; }, target);
    } catch (const dedar::Error&) {
        // a message lacking a field: the read ends there
    }
    // The ENQ is answered first, whatever the frames do.
    const bool enquiry = received.find(dedar::link::kEnq) != std::string_view::npos;
    if (acks != (enquiry ? 1 : 0)) std::abort();
    return 0;
}
