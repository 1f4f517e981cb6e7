/*
 * Builds answer heads and short complete answers as strings. The status goes in as given, so it
 * must hold code and reason, as in "413 Payload Too Large". "HTTP/1.1 " takes nine characters,
 * which is why HttpConnection::answered finds the code at offset 9.
 */
#include "http/http_answer.h"

namespace dedar::http {

std::string answerHead(std::string_view status, std::uint64_t contentLength) {
    std::string head = "HTTP/1.1 ";
    head += status;
    head += "\r\nConnection: close\r\nContent-Length: ";
    head += std::to_string(contentLength);
    head += "\r\n\r\n";
    return head;
}

std::string liveAnswerHead(std::string_view status, std::string_view contentType,
                           std::optional<std::uint64_t> contentLength) {
    std::string head = "HTTP/1.1 ";
    head += status;
    head += "\r\nConnection: close\r\nContent-Type: ";
    head += contentType;
    head += "\r\nCache-Control: no-store\r\n";
    // Without a length, the client takes the closing of the connection as the end of the body.
    if (contentLength) head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    return head + "\r\n";
}

std::string busyAnswer() {
    return "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 5\r\nContent-Length: "
           "0\r\n\r\n";
}

namespace {

// The path is the client's own text: a browser taking the answer for a page must not run what it holds.
std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the source, so an ampersand written here is not escaped again: "<" gives
    // "&lt;", not "&amp;lt;".
    for (const char c : text) {
        switch (c) {
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '&':
                escaped += "&amp;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string failureAnswer(std::string_view path, bool withBody) {
    // The literal is split because a hex escape would also take in the two f's that follow.
    const std::string body = "Datei " + htmlEscaped(path) + " kann nicht ge\xf6" + "ffnet werden";
    std::string answer =
        "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/html; "
        "charset=windows-1252\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    // HEAD still gets the Content-Length of the body left out.
    return withBody ? answer + body : answer;
}

}  // namespace dedar::http
