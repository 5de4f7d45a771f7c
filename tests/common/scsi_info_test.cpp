/*
 * Reads identity, temperature, wear and serial number from simulated ATA and SCSI drives, and
 * checks how the end of a command is judged. A test describes a drive in JSON, opens its node and
 * hands the descriptor to the getters, whose raw pages then go through the parsers. Throughout, a
 * missing reading must stay apart from a real zero, and a refused command from a failed one.
 */
#include "common/hardware/scsi_info.h"

#include <fcntl.h>

#include "common/files.h"
#include "tests/support/sample_host.h"

namespace {

class ScsiInfo : public testing::Test {
protected:
    static constexpr char kNode[] = "/vmfs/devices/disks/test";

    // Describes the drive and returns its open node.
    int drive(const std::string& members) {
        // The node must exist as a file to be opened, and the description is found under the same
        // path.
        host_.write(std::string("root") + kNode, "");
        host_.write("devices/disks.json", "{\"" + std::string(kNode) + "\": {" + members + "}}");
        // The fixture keeps the device open, so a descriptor is good only until the next call of
        // drive.
        device_ = open_device(kNode, O_RDONLY);
        return device_.fd();
    }

private:
    SampleHost host_;
    Device device_;
};

TEST_F(ScsiInfo, ReadsAnAtaDrive) {
    // 70000 hours do not fit into 16 bits, and 255 is the highest wear that one byte holds.
    const int fd = drive(R"("protocol": "ata", "firmware": "ABCDEFGH", "temperature": 31,
        "max_temperature": 65, "power_on_hours": 70000, "endurance_used": 255)");
    EXPECT_EQ(get_sata_DiskRev(fd), "ABCDEFGH");
    EXPECT_EQ(sata_parse_current(get_sata_temp(fd).value()), 31);
    EXPECT_EQ(sata_parse_mcot(get_sata_temp(fd).value()), 65);
    EXPECT_EQ(sata_parse_sct_current(get_sata_sct_stat(fd).value()), 31);
    EXPECT_EQ(get_sata_pwron(fd), 70000);
    EXPECT_EQ(get_sata_ssd_wear(fd), 255);

    // Zero is a reading, and a new drive gives it.
    const int new_drive = drive(R"("protocol": "ata", "power_on_hours": 0, "endurance_used": 0)");
    EXPECT_EQ(get_sata_pwron(new_drive), 0);
    EXPECT_EQ(get_sata_ssd_wear(new_drive), 0);
}

TEST_F(ScsiInfo, WhatAnAtaDriveDoesNotTellIsNotMadeUp) {
    // The drive answers but leaves the values out. Temperatures then read as 0, while hours and
    // wear are empty, because for those two 0 is a real reading.
    int fd = drive(R"("protocol": "ata")");
    EXPECT_EQ(sata_parse_current(get_sata_temp(fd).value()), 0);
    EXPECT_EQ(sata_parse_mcot(get_sata_temp(fd).value()), 0);
    EXPECT_EQ(sata_parse_sct_current(get_sata_sct_stat(fd).value()), 0);
    EXPECT_EQ(get_sata_pwron(fd), std::nullopt);
    EXPECT_EQ(get_sata_ssd_wear(fd), std::nullopt);

    // Hours and wear are given here, so their absence in the result comes from the failing
    // commands alone.
    fd = drive(R"("protocol": "ata", "power_on_hours": 1, "endurance_used": 1,
        "failing": ["identify", "statistics", "sct"])");
    EXPECT_FALSE(get_sata_DiskRev(fd) || get_sata_temp(fd) || get_sata_sct_stat(fd));
    EXPECT_EQ(get_sata_pwron(fd), std::nullopt);
    EXPECT_EQ(get_sata_ssd_wear(fd), std::nullopt);
}

// A clean refusal is an answer without an identity; an error of the disk's own is none.
TEST_F(ScsiInfo, IdentifyTellsAnAnswerFromAFault) {
    // The members start with a comma because they are appended to a description that is already
    // begun.
    const struct {
        const char* members;
        bool answered;
        std::optional<std::string> revision;
    } cases[] = {
        {"", true, "ABCDEFGH"},
        {R"(, "sense": {"identify": "aborted"})", true, std::nullopt},
        {R"(, "sense": {"identify": "device fault"})", false, std::nullopt},
        {R"(, "sense": {"identify": "uncorrectable"})", false, std::nullopt},
        {R"(, "sense": {"sct": "device fault"})", true, "ABCDEFGH"},
        {R"(, "failing": ["identify"])", false, std::nullopt},
    };
    for (const auto& [members, answered, revision] : cases) {
        const SataIdentity identity = identify_sata_disk(
            drive(R"("protocol": "ata", "firmware": "ABCDEFGH")" + std::string(members)));
        EXPECT_EQ(identity.answered, answered) << members;
        EXPECT_EQ(identity.revision, revision) << members;
    }
}

TEST_F(ScsiInfo, ScsiTemperatures) {
    // A page is its 4 byte header plus the announced length. Length 6 gives 10 bytes, which still
    // hold the current 38 but no longer the reference, so that reads 0. A length of 255 goes
    // beyond what the drive sends, and the page stays at 16. A temperature of 255 means that there
    // is none.
    const struct {
        std::string members;
        size_t page_size;
        int current, reference, from_exceptions;
    } cases[] = {
        {R"(, "temperature": 38, "max_temperature": 68)", 16, 38, 68, 38},
        {R"(, "temperature": 38, "max_temperature": 68, "page_length": 255)", 16, 38, 68, 38},
        {R"(, "temperature": 38, "max_temperature": 68, "page_length": 6)", 10, 38, 0, 38},
        {R"(, "temperature": 255, "max_temperature": 255)", 16, 0, 0, -1},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.members);
        const int fd = drive(R"("protocol": "scsi")" + expected.members);
        const auto page = get_sas_temp(fd).value();
        EXPECT_EQ(page.size(), expected.page_size);
        EXPECT_EQ(sas_parse_current(page), expected.current);
        EXPECT_EQ(sas_parse_mcot(page), expected.reference);
        EXPECT_EQ(get_unit_temp(fd), expected.from_exceptions);
    }
    EXPECT_EQ(get_unit_temp(drive(R"("protocol": "ata", "temperature": 38)")), -1);
}

TEST_F(ScsiInfo, SerialNumbers) {
    // Leading blanks go and trailing ones stay. A serial of 300 characters is cut to 248, and one
    // of blanks alone counts as none.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"("serial": " AB 123 ")", "AB 123 "},
        {R"("serial": "ABC123", "page_length": 3)", "ABC"},
        {R"("serial": ")" + std::string(300, 'x') + '"', std::string(248, 'x')},
        {R"("serial": "    ")", std::nullopt},
        {R"("serial": "ABC123", "failing": ["serial"])", std::nullopt},
        {R"("firmware": "rejects the page")", std::nullopt},
    };
    for (const auto& [members, serial] : cases) {
        // The descriptor is not needed, as get_unit_sn takes the path and opens the node itself.
        drive(R"("protocol": "scsi", )" + members);
        EXPECT_EQ(get_unit_sn(kNode), serial) << members;
    }
    EXPECT_FALSE(get_unit_sn("/vmfs/devices/disks/absent"));
}

}  // namespace

TEST(CommandEnd, CurrentSenseAloneTellsOfTheCommand) {
    struct Case {
        std::vector<uint8_t> sense;
        CommandEnd end;
    };
    // The low seven bits of the first byte give the format, so 0xF0 is read as 0x70. The key is in
    // byte 2 of the fixed format and in byte 1 of the descriptor format. Sense that ends before
    // its key must not be taken for key 0, which would be NO SENSE and thus a success.
    const Case cases[] = {
        {{0x70, 0, 0x05}, CommandEnd::refused},    // ILLEGAL REQUEST, fixed
        {{0xF0, 0, 0x05}, CommandEnd::refused},    // with the VALID bit
        {{0x72, 0x05}, CommandEnd::refused},       // descriptor
        {{0x71, 0, 0x05}, CommandEnd::failed},     // deferred: of an earlier command
        {{0x73, 0x05}, CommandEnd::failed},        // deferred, descriptor
        {{0x70, 0, 0x01}, CommandEnd::completed},  // RECOVERED ERROR
        {{0x72, 0x00}, CommandEnd::completed},     // NO SENSE
        {{0x70, 0, 0x02}, CommandEnd::failed},     // NOT READY
        {{0x70, 0, 0x06}, CommandEnd::failed},     // UNIT ATTENTION
        {{0x70, 0}, CommandEnd::failed},           // cut before its key
        {{}, CommandEnd::failed},                  // none at all
        {{0x7F, 0, 0x05}, CommandEnd::failed},     // vendor format
    };
    for (const Case& one : cases) {
        EXPECT_EQ(sense_end(Bytes(one.sense)), one.end) << testing::PrintToString(one.sense);
    }
}

TEST(CommandEnd, AnAtaAbortRefusesOnlyAlone) {
    struct Case {
        uint8_t status;
        uint8_t error;
        CommandEnd end;
    };
    // In the status, 0x01 is the error bit and 0x20 the device fault; in the error register, 0x04
    // is the abort and 0x40 uncorrectable data. So 0x44 is an abort together with a media error
    // and counts as failed. 0x70 has the fault bit without the error bit, and it fails as well.
    constexpr Case kCases[] = {
        {0x50, 0x00, CommandEnd::completed}, {0x51, 0x04, CommandEnd::refused},
        {0x51, 0x44, CommandEnd::failed},    {0x51, 0x40, CommandEnd::failed},
        {0x71, 0x04, CommandEnd::failed},    {0x70, 0x00, CommandEnd::failed},
    };
    for (const auto& [status, error, end] : kCases) {
        EXPECT_EQ(ata_end(status, error), end) << int{status} << " " << int{error};
    }
}
