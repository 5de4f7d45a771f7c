/*
 * Drives every socket and timer from one poll loop. listen() opens the channel and control
 * sockets; run() then fires due timers, accepts clients, flushes queued output, passes what
 * arrives to on_data and finally sweeps out closed connections. A channel packet is offered to the
 * services in order until one takes it, while a control message names a verb, which is how
 * ask_processor gets work done inside the loop. Callbacks run one after another on shared state
 * without locks, so one that blocks holds up all the others.
 */
#include "sim/processor/processor.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "sim/processor/services.h"
#include "sim/support/server_files.h"

namespace sim {
namespace {

constexpr char kDone[] = "done";

fs::path control_socket() {
    return server_directory() / "run/control";
}

}  // namespace

Wire make_packet(uint16_t command, uint16_t seqno, uint16_t service, Wire contents) {
    // These fields overwrite the first 8 bytes, so the contents must leave them free. The size is
    // taken afterwards, and so counts the header.
    contents.put_le(2, 2, seqno).put_le(4, 2, command).put_le(6, 2, service);
    return contents.put_le(0, 2, contents.size());
}

Connection::~Connection() {
    ::close(fd_);
}

void Connection::send(const Wire& data) {
    queue_.push_back(data.bytes);
    flush();
}

void Connection::flush() {
    while (!queue_.empty()) {
        std::string& next = queue_.front();
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t sent = ::send(fd_, next.data(), next.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            // On EAGAIN the queue stays, and run() asks for POLLOUT. After another error nothing
            // queued can be delivered; closing is left to receive().
            if (errno != EAGAIN) queue_.clear();
            return;
        }
        if (next.erase(0, sent).empty()) queue_.pop_front();
    }
}

void Connection::receive() {
    char buffer[65536];
    // Reads once per round, so a busy peer cannot keep the loop from the others.
    const ssize_t size = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (size > 0) {
        on_data(Wire(buffer, size));
    } else if (size == 0 || errno != EAGAIN) {
        close();
    }
}

Processor::Processor() : services_(make_services(*this)) {}

std::vector<Verb> Processor::verbs() {
    std::vector<Verb> all = {
        {"reset", "", "reset the processor: open channels fail", [this](const auto&) { reset(); }},
        {"answer", "all|hellos|nothing", "set which packets the processor answers",
         [this](const auto& arguments) { set_answering(arguments.at(0)); }},
    };
    for (const auto& service : services_) {
        for (auto& verb : service->verbs()) all.push_back(std::move(verb));
    }
    return all;
}

void Processor::listen() {
    for (int index = 0; index < 16; ++index) {
        listen_at(in_root(kChannelStem + std::to_string(index)),
                  [this](Connection& channel) { open_channel(channel); });
    }
    listen_at(control_socket(), [this](Connection& client) {
        client.on_data = [this, &client](const Wire& request) {
            client.send(Wire(carry_out(request)));
        };
    });
}

void Processor::listen_at(const std::string& path, std::function<void(Connection&)> accepted) {
    fs::create_directories(fs::path(path).parent_path());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (bind_at(fd, path) != 0 || ::listen(fd, 16) != 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    listeners_[fd] = std::move(accepted);
}

// List nodes never move, so this reference, the pointers in channels_ and the references captured
// by callbacks hold until sweep() erases the connection.
Connection& Processor::adopt(int fd) {
    return connections_.emplace_back(fd);
}

void Processor::open_channel(Connection& channel) {
    channels_.push_back(&channel);
    channel.on_data = [this, &channel](const Wire& packet) {
        const bool greeting = command_of(packet) == 0x0093;
        // Dropped without a reply or a log line, before any service sees the packet.
        if (answering_ == "nothing" || (answering_ == "hellos" && !greeting)) return;
        for (const auto& service : services_) {
            if (service->handle(channel, packet)) return;
        }
        log_line("tovsim", "no service for command " + std::to_string(command_of(packet)));
    };
    // Called from sweep() while the connection still exists; services must let go of their
    // pointers to it here.
    channel.on_close = [this, &channel] {
        channels_.remove(&channel);
        for (const auto& service : services_) service->closed(channel);
    };
}

std::string Processor::carry_out(const Wire& request) {
    const std::string name = request.text(0);
    std::vector<std::string> arguments;
    // Each word ends in a zero byte: "answer" and "hellos" make 14 bytes, with the argument at 7
    // and the end at 14. An empty argument still moves one byte on.
    for (size_t at = name.size() + 1; at < request.size(); at += arguments.back().size() + 1) {
        arguments.push_back(request.text(at));
    }
    for (const Verb& verb : verbs()) {
        if (verb.name != name) continue;
        try {
            verb.run(arguments);
            return kDone;
        } catch (const std::logic_error&) {
            return "usage: tovsim " + name + " DIR " + verb.arguments;
        } catch (const std::exception& error) {
            return error.what();
        }
    }
    return "unknown verb " + name;
}

void Processor::set_answering(const std::string& what) {
    if (what != "all" && what != "hellos" && what != "nothing") throw std::invalid_argument(what);
    answering_ = what;
}

void Processor::reset() {
    // close() only sets a flag, so channels_ does not change during the loop.
    for (Connection* channel : channels_) {
        shutdown(channel->fd_, SHUT_RDWR);  // at once: the verb's answer must not overtake it
        channel->close();
    }
    // Comes before sweep() reports the channels closed, so a service's closed() must cope with
    // state that its reset() has already dropped.
    for (const auto& service : services_) service->reset();
}

void Processor::sweep() {
    // From the start each time, since closing one connection can close another.
    for (;;) {
        const auto closed = std::find_if(connections_.begin(), connections_.end(),
                                         [](const Connection& c) { return c.closed_; });
        if (closed == connections_.end()) return;
        // Must precede the erase, which destroys the connection and closes its descriptor.
        if (closed->on_close) closed->on_close();
        connections_.erase(closed);
    }
}

void Processor::after(std::chrono::microseconds delay, std::function<void()> due) {
    // A multimap, so timers due at the same instant all stay, in the order they were added.
    timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(due));
}

void Processor::run() {
    using std::chrono::steady_clock;
    for (;;) {
        std::vector<pollfd> fds;
        for (const auto& [fd, accepted] : listeners_) fds.push_back({fd, POLLIN, 0});
        for (const Connection& c : connections_) {
            // POLLOUT only with output waiting; an idle socket is nearly always writable, and poll
            // would return at once every round.
            fds.push_back(
                {c.fd_, static_cast<short>(c.queue_.empty() ? POLLIN : POLLIN | POLLOUT), 0});
        }
        int timeout = -1;
        if (!timers_.empty()) {
            const auto left = timers_.begin()->first - steady_clock::now();
            // Rounded up: a timer must not fire early.
            timeout = static_cast<int>(
                std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        poll(fds.data(), fds.size(), timeout);
        while (!timers_.empty() && timers_.begin()->first <= steady_clock::now()) {
            // Taken out before the call, since the callback may add timers and so change which one
            // is first.
            const auto due = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            due();
        }

        // Walks listeners_ in the order in which fds was filled, so the map must not change
        // between the two loops.
        auto polled = fds.begin();
        for (const auto& [fd, accepted] : listeners_) {
            const bool waiting = (polled++)->revents != 0;
            const int client = waiting ? accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
            if (client >= 0) accepted(adopt(client));
        }
        // Tries every connection without looking at revents, as those adopted since the poll have
        // no entry in fds. That works because both calls use MSG_DONTWAIT, and a handler may
        // append to the list meanwhile.
        for (Connection& connection : connections_) {
            connection.flush();
            if (!connection.closed_) connection.receive();
        }
        sweep();
    }
}

void ask_processor(const std::vector<std::string>& words) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // Owns the descriptor, so that it is closed on each throw as well.
    const Connection closer(fd);
    if (connect_to(fd, control_socket()) != 0) throw std::runtime_error("the server is not up");
    std::string request;
    for (const auto& word : words) request += word + '\0';
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[1024];
    // Waits for the answer, as this socket is a blocking one. End of file and errors both count as
    // no answer.
    const ssize_t size = recv(fd, buffer, sizeof buffer, 0);
    const std::string reply = size > 0 ? std::string(buffer, size) : "the processor did not answer";
    if (reply != kDone) throw std::runtime_error(reply);
}

}  // namespace sim
