#include "common/processor/channel.h"

#include <fcntl.h>

#include "common/timing.h"
#include "tests/support/fake_channel.h"
#include "tests/support/sample_host.h"

using sim::Wire;

namespace {

TEST(Channel, AShortExchangeTakesTheLowestFreeDevice) {
    SampleHost host;
    FakeChannel first(0);
    FakeChannel second(1);
    const Device held = openMP();
    const Device device = openMP();
    EXPECT_FALSE(openMP());
    EXPECT_NE(fcntl(device.fd(), F_GETFD) & FD_CLOEXEC, 0);

    second.send(Wire("reply"));
    std::array<uint8_t, 10> request{};
    std::string reply(8, 'x');
    int length = 0;
    ASSERT_EQ(getResponse(device.fd(), 0x32, request.data(), 10, reply.data(), 8, &length), 0);
    EXPECT_EQ(second.receive()->be(0, 8), 0x0A00'ADDE'3200'0000U);
    EXPECT_EQ(reply, std::string("reply\0\0\0", 8));
    EXPECT_EQ(length, 5);

    EXPECT_EQ(getResponse(device.fd(), 0x32, request.data(), 10, reply.data(), 8), -1);
    EXPECT_EQ(errno, ETIMEDOUT);

    second.hang_up();
    EXPECT_EQ(getResponse(device.fd(), 0x32, request.data(), 10, reply.data(), 8), -1);
    EXPECT_EQ(errno, ENODEV);
}

TEST(Channel, ABusyDeviceIsRetriedUntilTheProcessIsToStop) {
    SampleHost host;
    FakeChannel processor(0);
    const Device device = openMP();
    sim::when_idle([] { stop_server(SIGTERM); });
    while (write_packet(device.fd(), "packet", 100us)) continue;
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(tov_running);
}

TEST(Channel, ADeviceThatStaysBusyFailsTheWriteAfterTheReplyTimeout) {
    SampleHost host;
    FakeChannel processor(0);
    const Device device = openMP();
    while (write_packet(device.fd(), "packet", 1ms)) continue;
    const auto started = platform::steady_clock();
    EXPECT_FALSE(write_packet(device.fd(), "packet", 1ms));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(tov_running);
    EXPECT_GE(platform::steady_clock() - started, kReplyTimeout);
}

}  // namespace
