// A proxy on a loopback port that forwards each connection to a port on the
// loopback: the n-th connection to the n-th target, the later ones to the
// last, as a balancer in front of several servers would. Frozen, it passes
// nothing on and answers nothing, not even a new connection, while keeping
// every connection open, as a network that froze.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace testbed {

class Proxy {
public:
    explicit Proxy(std::vector<int> targets);
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    void freeze() { frozen = true; }
    // Connections accepted so far.
    int connections() const { return accepted; }
    int port = 0;

private:
    void forward();

    std::vector<int> targets;
    int listener = -1;
    // Each connection's two sockets side by side: the client's, then the server's.
    std::vector<int> open;
    std::atomic<bool> frozen{false};
    std::atomic<int> accepted{0};
    std::atomic<bool> ending{false};
    std::thread thread;
};

}  // namespace testbed
