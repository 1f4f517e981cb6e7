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
    if (contentLength) head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    return head + "\r\n";
}

std::string busyAnswer() {
    return "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 5\r\nContent-Length: "
           "0\r\n\r\n";
}

std::string failureBody(std::string_view path) {
    return "Datei " + std::string(path) + " kann nicht ge\xf6" + "ffnet werden";
}

}  // namespace dedar::http
