/*
 * Serves a minimal NNTP-like protocol on a loopback port the system picks. It answers GROUP,
 * ARTICLE, HEAD, BODY and ranged XOVER with fixed-size canned replies and everything else with
 * 500, touching no storage. The constructor binds the socket and starts an acceptor thread, which
 * gives each connection its own thread running Serve. Serve splits the input into CRLF-terminated
 * lines and sends all the replies for one received chunk together. The destructor stops the
 * acceptor, wakes every connection and joins all threads before closing any descriptor.
 */
#include "LoopbackFloor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Replies of the size Parlowen gives for the benchmark's articles.
const std::string Head = std::string(484, 'h') + "\r\n";
const std::string Body = std::string(2000, 'b') + "\r\n";
const std::string Overview = std::string(186, 'o') + "\r\n";

std::string Reply(const std::string& line) {
    char verb[16] = {0};
    long first = 0, last = 0;
    // %15s bounds the verb to its buffer. "ARTICLE 42" yields two fields with first 42; only
    // "XOVER 1-10000" fills all three.
    const int fields = std::sscanf(line.c_str(), "%15s %ld-%ld", verb, &first, &last);
    const std::string word(verb);
    if (word == "GROUP") {
        // substr(6) skips "GROUP " and echoes the name after fixed counts.
        return "211 10000 1 10000 " + line.substr(6) + "\r\n";
    }
    if (word == "ARTICLE") {
        return "220 " + std::to_string(first) + " <id> article\r\n" + Head + "\r\n" + Body +
               ".\r\n";
    }
    if (word == "HEAD") {
        return "221 " + std::to_string(first) + " <id> head\r\n" + Head + ".\r\n";
    }
    if (word == "BODY") {
        return "222 " + std::to_string(first) + " <id> body\r\n" + Body + ".\r\n";
    }
    // A range is required. For example, "XOVER 1-10000" yields 10000 lines of 188 bytes.
    if (word == "XOVER" && fields == 3) {
        std::string reply = "224 data follows\r\n";
        reply.reserve(reply.size() + static_cast<size_t>(last - first + 1) * Overview.size() + 3);
        for (long n = first; n <= last; ++n) {
            reply += Overview;
        }
        return reply + ".\r\n";
    }
    return "500 not here\r\n";
}

}  // namespace

TLoopbackFloor::TLoopbackFloor() {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so the system picks one, which getsockname reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FListener, 8) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Any setup failure ends the process.
        std::perror("loopback floor");
        std::exit(1);
    }
    FPort = ntohs(address.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
}

TLoopbackFloor::~TLoopbackFloor() {
    // The flag is set before shutdown, so when accept4 returns, Accept sees it and exits.
    FStopping = true;
    ::shutdown(FListener, SHUT_RDWR);
    FAcceptor.join();
    // Shutting each connection makes its recv return, so its Serve returns. Descriptors are closed
    // only after the joins, so none is reused while a thread may still use it.
    for (const int descriptor : FDescriptors) {
        ::shutdown(descriptor, SHUT_RDWR);
    }
    for (std::thread& connection : FConnections) {
        connection.join();
    }
    for (const int descriptor : FDescriptors) {
        ::close(descriptor);
    }
    ::close(FListener);
}

void TLoopbackFloor::Accept() {
    for (;;) {
        const int connection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        // A connection accepted after stopping began is closed at once.
        if (connection < 0 || FStopping) {
            if (connection >= 0) {
                ::close(connection);
            }
            return;
        }
        const int noDelay = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        FDescriptors.push_back(connection);
        FConnections.emplace_back([connection] { Serve(connection); });
    }
}

void TLoopbackFloor::Serve(int connection) {
    const std::string greeting = "200 floor\r\n";
    ::send(connection, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    std::string input;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        input.append(buffer, static_cast<size_t>(got));
        std::string replies;
        // A partial line stays in input for the next recv. Pipelined commands are answered in
        // order.
        for (size_t end; (end = input.find("\r\n")) != std::string::npos;) {
            replies += Reply(input.substr(0, end));
            input.erase(0, end + 2);
        }
        // Loops until the whole batch is sent; a failed send ends the connection's thread.
        for (size_t sent = 0; sent < replies.size();) {
            const ssize_t n =
                ::send(connection, replies.data() + sent, replies.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<size_t>(n);
        }
    }
}
