/*
 * Listens on a Unix socket at the channel's device path and exchanges packets with the program
 * that opens it. A connection is accepted when first needed and kept until either side ends it;
 * the listener stays, so another opener can follow.
 */
#include "tests/support/fake_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "sim/support/server_files.h"

FakeChannel::FakeChannel(int index) : listener_(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
    const auto node = sim::in_root(sim::kChannelStem + std::to_string(index));
    sim::fs::create_directories(node.parent_path());
    // A node left by an earlier listener would make the bind fail.
    sim::fs::remove(node);
    if (sim::bind_at(listener_, node) != 0 || listen(listener_, 16) != 0) {
        throw std::system_error(errno, std::generic_category(), node);
    }
}

FakeChannel::~FakeChannel() {
    hang_up();
    close(listener_);
}

int FakeChannel::connection() {
    if (connection_ < 0) connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_;
}

void FakeChannel::send(const sim::Wire& packet) {
    ::send(connection(), packet.bytes.data(), packet.size(), MSG_NOSIGNAL);
}

std::optional<sim::Wire> FakeChannel::receive() {
    char buffer[8192];
    const ssize_t size = recv(connection(), buffer, sizeof buffer, 0);
    if (size > 0) return sim::Wire(buffer, size);
    // Forgetting the ended connection lets the next call accept a new one.
    hang_up();
    return std::nullopt;
}

void FakeChannel::hang_up() {
    if (connection_ >= 0) close(std::exchange(connection_, -1));
}
