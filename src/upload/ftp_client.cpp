#include "upload/ftp_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <regex>

#include "base/error.h"
#include "base/platform/stop_signal.h"
#include "base/platform/tcp_socket.h"
#include "base/text/line_list.h"
#include "upload/ftp_tls.h"

namespace dedar::upload {

namespace {

using Clock = platform::TcpSocket::Clock;

// A server that never ends a line or a reply gets this much of our memory, no more.
constexpr std::size_t kMaxReplyLine = 4096;
constexpr std::size_t kMaxReply = 16384;

struct Reply {
    int code = 0;
    std::string text;  // every line of the reply, joined by blanks
};

std::string describe(const Reply& reply) { return std::to_string(reply.code) + " " + reply.text; }

bool oneOf(int code, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// A reply line begins with three digits; the fourth character is a blank (last line), a hyphen (more
// lines follow) or nothing.
bool startsWithCode(const std::string& line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

// An argument that could end the command line early would smuggle in a command of its own. The message
// never repeats the argument: it may be the password.
void checkArgument(const std::string& verb, const std::string& argument) {
    if (argument.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw Error("FTP: Argument von " + verb + " enth\xe4lt einen Zeilenumbruch");
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the numbers may stand anywhere in the text.
sockaddr_in passiveAddress(const Reply& reply) {
    static const std::regex numbers(R"((\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}),(\d{1,3}))");
    std::smatch match;
    if (std::regex_search(reply.text, match, numbers)) {
        std::array<int, 6> n{};
        for (std::size_t i = 0; i < n.size(); ++i) n[i] = std::stoi(match[i + 1].str());
        if (std::all_of(n.begin(), n.end(), [](int v) { return v <= 255; })) {
            return platform::ipv4Address((std::uint32_t(n[0]) << 24) | (std::uint32_t(n[1]) << 16) |
                                             (std::uint32_t(n[2]) << 8) | std::uint32_t(n[3]),
                                         static_cast<std::uint16_t>(n[4] * 256 + n[5]));
        }
    }
    throw Error("FTP: unverst\xe4ndliche Antwort auf PASV: " + describe(reply));
}

}  // namespace

struct FtpClient::Impl {
    Impl(std::uint16_t port, FtpLimits limits, const platform::StopSignal* stop)
        : port(port), limits(limits), stopFd(stop != nullptr ? stop->fd() : -1), control(stopFd) {}

    std::uint16_t port;
    FtpLimits limits;
    int stopFd;
    std::string host;
    std::string user;
    std::string password;
    platform::TcpSocket control;
    std::string received;  // read from the control connection, not yet taken as a line
    FtpTls tls;
    std::unique_ptr<TlsTrust> trust;        // while TLS is on
    std::unique_ptr<TlsStream> controlTls;  // once the control connection is secured

    Clock::time_point deadline() const { return Clock::now() + limits.reply; }

    // The control connection is no longer in step with the server: nothing more can be said on it.
    [[noreturn]] void broken(const std::string& message) {
        close();
        throw Error(message);
    }

    // A failed read or write: the socket has closed itself, but a TLS stream cannot go on after one.
    void lost() {
        if (controlTls) close();
        received.clear();
    }

    void close() {
        controlTls.reset();
        control.close();
        received.clear();
    }

    [[noreturn]] void timedOut() { broken("FTP: Zeit\374berschreitung, keine Antwort von " + host); }

    std::string readLine(Clock::time_point deadline) {
        std::size_t end = 0;
        while ((end = received.find('\n')) == std::string::npos) {
            if (received.size() > kMaxReplyLine) broken("FTP: Antwortzeile von " + host + " ist zu lang");
            // A server that never stops sending would keep the socket readable past any wait's end.
            if (Clock::now() >= deadline) timedOut();
            std::array<char, kMaxReplyLine + 2> chunk{};
            std::optional<std::size_t> n;
            try {
                const std::size_t room = chunk.size() - received.size();
                n = controlTls ? controlTls->receive(chunk.data(), room, deadline)
                               : control.receive(chunk.data(), room, deadline);
            } catch (const Error&) {
                lost();
                throw;
            }
            if (!n) timedOut();
            if (*n == 0) broken("FTP: Verbindung zu " + host + " wurde getrennt");
            received.append(chunk.data(), *n);
        }
        if (end > kMaxReplyLine) broken("FTP: Antwortzeile von " + host + " ist zu lang");
        std::string line = received.substr(0, end);
        received.erase(0, end + 1);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }

    // One reply, single- or multi-line ("123-first" ... "123 last"); lines between may hold anything.
    Reply readReply(Clock::time_point until) {
        std::string line = readLine(until);
        if (!startsWithCode(line)) broken("FTP: ung\xfcltige Antwort von " + host + ": " + line);
        Reply reply{std::stoi(line.substr(0, 3)), line.size() > 4 ? line.substr(4) : std::string()};
        if (line.size() > 3 && line[3] == '-') {
            const std::string code = line.substr(0, 3);
            std::size_t size = line.size();
            do {
                line = readLine(until);
                size += line.size();
                if (size > kMaxReply) broken("FTP: Antwort von " + host + " ist zu lang");
                const bool last = line.starts_with(code) && (line.size() == 3 || line[3] == ' ');
                const std::string text = last ? (line.size() > 4 ? line.substr(4) : std::string()) : line;
                if (!text.empty()) reply.text += (reply.text.empty() ? "" : " ") + text;
                if (last) break;
            } while (true);
        }
        return reply;
    }

    // The reply that ends a wait, passing over preliminary ones ("1xx"); all of them within one limit,
    // so that a server that sends nothing else cannot hold the client.
    Reply finalReply(Clock::time_point until) {
        Reply reply = readReply(until);
        while (reply.code >= 100 && reply.code < 200) {
            if (Clock::now() >= until) timedOut();
            reply = readReply(until);
        }
        return reply;
    }

    void send(const std::string& line) {
        try {
            if (controlTls)
                controlTls->send(line, limits.reply);
            else
                control.send(line, limits.reply);
        } catch (const Error&) {
            lost();
            throw;
        }
    }

    // Sends "VERB" or "VERB argument"; returns its first reply when preliminary is set (STOR's "150"),
    // else its final one.
    Reply command(const std::string& verb, const std::string& argument = {}, bool preliminary = false) {
        checkArgument(verb, argument);
        send(argument.empty() ? verb + "\r\n" : verb + " " + argument + "\r\n");
        return preliminary ? readReply(deadline()) : finalReply(deadline());
    }

    void upload(const std::string& bytes, const std::string& remoteName) {
        checkArgument("STOR", remoteName);
        const Reply pasv = command("PASV");
        if (pasv.code != 227) throw Error("FTP: PASV abgelehnt: " + describe(pasv));
        const sockaddr_in address = passiveAddress(pasv);

        platform::TcpSocket data(stopFd);
        try {
            data.connect(address, deadline());
        } catch (const Error& e) {
            throw Error("FTP: Datenverbindung zu " + platform::textOf(address) + ": " + e.what());
        }

        const Reply started = command("STOR", remoteName, true);
        if (!oneOf(started.code, {125, 150}))
            throw Error("FTP: Speichern von " + remoteName + " abgelehnt: " + describe(started));

        // A slow server takes as long as it needs; only one that stops taking bytes is given up on.
        try {
            if (controlTls) {
                TlsStream secured(*trust, data, host, controlTls.get());
                secured.handshake(deadline());
                secured.send(bytes, limits.stall);
                secured.shutdown(limits.stall);
            } else {
                data.send(bytes, limits.stall);
            }
            data.drain(limits.stall);
        } catch (const Error& e) {
            broken("FTP: Daten von " + remoteName + " nicht gesendet: " + e.what());
        }
        // Closing the data connection marks the end of the file.
        data.close();

        const Reply done = finalReply(deadline());
        if (!oneOf(done.code, {226, 250}))
            throw Error("FTP: Speichern von " + remoteName + " fehlgeschlagen: " + describe(done));
    }

    void login() {
        Reply reply = finalReply(deadline());  // past "120 ready in n minutes"
        if (reply.code != 220) throw Error("FTP: Server " + host + " nicht bereit: " + describe(reply));
        if (tls.on) secure();

        reply = command("USER", user);
        if (reply.code == 331) reply = command("PASS", password);
        if (!oneOf(reply.code, {230, 202}))
            throw Error("FTP: Anmeldung als " + user + " fehlgeschlagen: " + describe(reply));

        if (tls.on) {
            // Data connections under TLS as well, with no buffer of their own.
            reply = command("PBSZ", "0");
            if (reply.code != 200) throw Error("FTP: PBSZ 0 abgelehnt: " + describe(reply));
            reply = command("PROT", "P");
            if (reply.code != 200) throw Error("FTP: PROT P abgelehnt: " + describe(reply));
        }

        reply = command("TYPE", "A");
        if (reply.code != 200) throw Error("FTP: TYPE A abgelehnt: " + describe(reply));
    }

    // Nothing of the login goes out before the server has proved who it is.
    void secure() {
        trust = std::make_unique<TlsTrust>(tls.certificateFile);
        const Reply reply = command("AUTH", "TLS");
        if (reply.code != 234) throw Error("FTP: AUTH TLS abgelehnt: " + describe(reply));
        try {
            controlTls = std::make_unique<TlsStream>(*trust, control, host);
            controlTls->handshake(deadline());
        } catch (const Error& e) {
            broken(e.what());
        }
    }
};

FtpClient::FtpClient(std::uint16_t port, FtpLimits limits, const platform::StopSignal* stop)
    : impl_(std::make_unique<Impl>(port, limits, stop)) {}

FtpClient::~FtpClient() { disconnect(); }

bool FtpClient::connected() const { return impl_->control.isOpen(); }

void FtpClient::setAccount(std::string host, std::string user, std::string password) {
    impl_->host = std::move(host);
    impl_->user = std::move(user);
    impl_->password = std::move(password);
}

void FtpClient::setTls(FtpTls tls) { impl_->tls = std::move(tls); }

void FtpClient::connect() {
    if (connected()) throw Error("FTP: Verbindung zu " + impl_->host + " besteht bereits");
    const sockaddr_in address = platform::ipv4AddressOf(impl_->host, impl_->port);
    try {
        impl_->control.connect(address, impl_->deadline());
    } catch (const Error& e) {
        throw Error("FTP: Verbindung zu " + impl_->host + " (" + platform::textOf(address) +
                    "): " + e.what());
    }
    try {
        impl_->login();
    } catch (...) {
        disconnect();
        throw;
    }
}

void FtpClient::changeDir(const std::string& dir) {
    // An empty directory goes out as a bare "CWD", which servers take as "to the start directory"; a
    // trailing blank would name a directory " " on some of them.
    const Reply reply = impl_->command("CWD", dir);
    if (!oneOf(reply.code, {200, 250}))
        throw Error("FTP: Wechsel in das Verzeichnis \"" + dir + "\" abgelehnt: " + describe(reply));
}

void FtpClient::put(const std::filesystem::path& localFile, const std::string& remoteName) {
    if (!connected()) throw Error("FTP: keine Verbindung");
    std::string bytes;
    try {
        bytes = text::loadFile(localFile);
    } catch (const Error&) {
        throw Error("Datei " + localFile.string() + " kann nicht gelesen werden");
    }
    impl_->upload(bytes, remoteName);
}

void FtpClient::disconnect() {
    if (connected()) {
        try {
            impl_->command("QUIT");
        } catch (const std::exception&) {
            // The connection goes either way.
        }
    }
    impl_->close();
}

}  // namespace dedar::upload
