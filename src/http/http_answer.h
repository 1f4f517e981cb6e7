#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dedar::http {

// The head of every answer with a length: the status line ("HTTP/1.1 ", code, blank, reason), then
// "Connection: close" and "Content-Length", nothing else.
std::string answerHead(std::string_view status, std::uint64_t contentLength);

// The head of an answer of the live endpoints: as answerHead, with "Content-Type" and "Cache-Control:
// no-store", and without "Content-Length" for a stream that runs until the connection closes.
std::string liveAnswerHead(std::string_view status, std::string_view contentType,
                           std::optional<std::uint64_t> contentLength);

// The answer of a server that has no room for the client now: 503, to be tried again in a few seconds.
std::string busyAnswer();

// The answer for a file that cannot be opened: 500, its body "Datei <path> kann nicht geöffnet werden"
// in the 8-bit code page, the path HTML-escaped; without the body for HEAD.
std::string failureAnswer(std::string_view path, bool withBody);

}  // namespace dedar::http
