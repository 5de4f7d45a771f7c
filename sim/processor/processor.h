// The stand-in management processor: an event loop around the 16 channel devices, in which
// services answer packets and carry out tovsim's verbs.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/support/wire.h"

namespace sim {

// A packet with its header filled in. The body starts at offset 8.
Wire make_packet(uint16_t command, uint16_t seqno, uint16_t service, Wire contents);
inline uint16_t seqno_of(const Wire& packet) {
    return packet.le(2, 2);
}
inline uint16_t command_of(const Wire& packet) {
    return packet.le(4, 2);
}
inline uint16_t service_of(const Wire& packet) {
    return packet.le(6, 2);
}

// A socket that never blocks the processor: what the peer does not take yet is queued.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    Connection(const Connection&) = delete;
    ~Connection();

    void send(const Wire& data);
    // Takes effect, and on_close is called, when the event loop comes round.
    void close() { closed_ = true; }

    std::function<void(const Wire&)> on_data;
    std::function<void()> on_close;

    // Of a channel, between hello and goodbye: the service id that the program uses.
    std::optional<uint16_t> session;
    // Sends a packet of that session, with the next sequence number.
    void push(uint16_t command, const Wire& contents) {
        send(make_packet(command, ++seqno_, session.value(), contents));
    }

private:
    friend class Processor;
    void flush();
    void receive();

    int fd_;
    bool closed_ = false;
    uint16_t seqno_ = 0;
    std::deque<std::string> queue_;
};

// `tovsim NAME DIR ARGUMENT...`. It fails by throwing.
struct Verb {
    std::string name;
    std::string arguments;
    std::string summary;
    std::function<void(const std::vector<std::string>&)> run;
};

class Processor;

class Service {
public:
    explicit Service(Processor& owner) : processor(owner) {}
    virtual ~Service() = default;
    // Returns whether the packet was for this service.
    virtual bool handle(Connection& channel, const Wire& packet) = 0;
    virtual void closed(Connection& /*channel*/) {}
    virtual void reset() {}
    virtual std::vector<Verb> verbs() { return {}; }

protected:
    Processor& processor;
};

class Processor {
public:
    // Touches nothing outside the process before listen().
    Processor();

    std::vector<Verb> verbs();
    void listen();
    [[noreturn]] void run();

    // Takes a descriptor into the event loop.
    Connection& adopt(int fd);
    const std::list<Connection*>& channels() const { return channels_; }
    // Calls `due` once, in the event loop, no sooner than `delay` from now.
    void after(std::chrono::microseconds delay, std::function<void()> due);

private:
    void listen_at(const std::string& path, std::function<void(Connection&)> accepted);
    void open_channel(Connection& channel);
    std::string carry_out(const Wire& request);
    void set_answering(const std::string& what);
    void reset();
    void sweep();

    std::vector<std::unique_ptr<Service>> services_;
    std::map<int, std::function<void(Connection&)>> listeners_;
    std::list<Connection> connections_;
    std::list<Connection*> channels_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
    std::string answering_ = "all";
};

// Has a running processor carry out a verb, given with its arguments. Throws when that fails.
void ask_processor(const std::vector<std::string>& words);

}  // namespace sim
