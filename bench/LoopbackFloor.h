// The least any server can take on this machine: a trivial server on loopback that answers every
// command at once with a canned reply of the size Parlowen's would have, from memory, a thread per
// connection. Its figures show what the machine's loopback and scheduling leave for a real server;
// one command at a time, they are bound by how fast a sleeping thread is woken.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class TLoopbackFloor {
public:
    TLoopbackFloor();
    ~TLoopbackFloor();
    TLoopbackFloor(const TLoopbackFloor&) = delete;
    TLoopbackFloor& operator=(const TLoopbackFloor&) = delete;

    uint16_t Port() const { return FPort; }

private:
    void Accept();
    static void Serve(int connection);

    int FListener = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FAcceptor;
    std::vector<std::thread> FConnections;
    std::vector<int> FDescriptors;
};
