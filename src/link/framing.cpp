/*
 * Wraps outgoing text in STX and ETX, and cuts one read into messages that the handler gets as
 * views into the caller's buffer.
 */
#include "link/framing.h"

namespace dedar::link {

std::string Frame(std::string_view text) {
    std::string frame;
    frame.reserve(text.size() + 2);
    frame += kStx;
    frame += text;
    frame += kEtx;
    return frame;
}

void HandleIncoming(std::string_view received, const FrameSender& sendFrame, const MessageHandler& handle) {
    if (received.find(kEnq) != std::string_view::npos) sendFrame(std::string(1, kAck));

    std::string_view rest = received;
    for (std::size_t stx = rest.find(kStx); stx != std::string_view::npos; stx = rest.find(kStx)) {
        // Puts STX at index 0, so that an ETX before it cannot match.
        rest.remove_prefix(stx);
        const std::size_t etx = rest.find(kEtx);
        if (etx == std::string_view::npos) return;  // an incomplete frame is lost with the rest
        // For STX, "AB", ETX, etx is 3 and two bytes are taken.
        const std::string_view message = rest.substr(1, etx - 1);
        rest.remove_prefix(etx + 1);
        handle(message);
    }
}

}  // namespace dedar::link
