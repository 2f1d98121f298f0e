/*
 * Carries bytes between pairs of loopback sockets on one background thread. The constructor binds
 * the listener and stores its port before starting the thread, so a caller can connect as soon as
 * it has the object. From then on `open` belongs to forward() until the destructor has joined the
 * thread; callers reach the loop through the atomics.
 */
#include "Proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testbed {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a closed
// peer into a false result instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Proxy::Proxy(std::vector<int> targets) : targets(std::move(targets)) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("proxy: ") + std::strerror(errno));
    port = ntohs(address.sin_port);
    thread = std::thread([this] { forward(); });
}

Proxy::~Proxy() {
    ending = true;
    thread.join();
    for (const int fd : open) close(fd);
    close(listener);
}

void Proxy::forward() {
    while (!ending) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        if (!frozen)
            for (const int fd : open) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 50) <= 0) continue;
        std::vector<std::size_t> ended;  // connections, by their first socket's place
        // Entry 0 is the listener, so entry k belongs to open[k - 1]. The partner is at ^ 1: place
        // 4 sends to 5, and 5 to 4. Ended pairs are only noted, as erasing here would shift the
        // places still to be visited.
        for (std::size_t k = 1; k < fds.size() && !frozen; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const std::size_t at = k - 1;
            char buffer[65536];
            const ssize_t n = read(open[at], buffer, sizeof buffer);
            if (n <= 0 || !sendAll(open[at ^ 1], buffer, static_cast<std::size_t>(n)))
                ended.push_back(at & ~std::size_t{1});
        }
        // Both sockets of a pair may end in one turn; without removing duplicates the pair would
        // be closed twice. Erasing from the back keeps the lower places right.
        std::sort(ended.begin(), ended.end());
        ended.erase(std::unique(ended.begin(), ended.end()), ended.end());
        for (auto at = ended.rbegin(); at != ended.rend(); ++at) {
            close(open[*at]);
            close(open[*at + 1]);
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(*at),
                       open.begin() + static_cast<std::ptrdiff_t>(*at + 2));
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const std::size_t n = static_cast<std::size_t>(accepted);
        // With two targets, connections 0, 1 and 2 go to targets 0, 1 and 1. The list must hold at
        // least one port.
        const sockaddr_in address = loopback(targets[std::min(n, targets.size() - 1)]);
        // Once frozen, a client's connect still completes, and nothing answers.
        if (!frozen) connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        open.push_back(client);
        open.push_back(server);
        ++accepted;
    }
}

}  // namespace testbed
