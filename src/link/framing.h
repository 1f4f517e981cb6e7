#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dedar::link {

inline constexpr char kStx = '\x02';
inline constexpr char kEtx = '\x03';
inline constexpr char kEnq = '\x05';
inline constexpr char kAck = '\x06';

// STX + text + ETX.
std::string Frame(std::string_view text);

// Sends the frame around a text (SendFrame of the link).
using FrameSender = std::function<void(const std::string& text)>;

// Takes the message of one frame.
using MessageHandler = std::function<void(std::string_view message)>;

// Handles the bytes of one read: one ACK frame when they hold an ENQ, sent before any message, then the
// message of every complete frame in order. Nothing is kept for the next read. An error of the handler
// ends the read; frames behind it are dropped, what came before stays done.
void HandleIncoming(std::string_view received, const FrameSender& sendFrame, const MessageHandler& handle);

}  // namespace dedar::link
