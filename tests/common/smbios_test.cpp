/*
 * Builds SMBIOS images byte by byte and checks what the parser makes of them. One helper makes a
 * structure with its strings, another puts an entry point in front of the table, and the fixture
 * loads the result in place of the sample host's image. The records are then fetched by type, with
 * attention to structures shorter than their fields and lengths that promise too much.
 */
#include "common/hardware/smbios.h"

#include "sim/support/wire.h"
#include "tests/support/sample_host.h"

using sim::Wire;
using namespace std::string_literals;

namespace {

std::string structure(uint8_t type, uint8_t length, Wire fields,
                      const std::string& strings = "\0"s) {
    // Cuts or pads the fields to the stated length, so a test can end a structure before a field.
    // The closing NUL after the strings makes the double NUL that ends a structure.
    fields.bytes.resize(length);
    return fields.put_u8(0, type).put_u8(1, length).bytes + strings + '\0';
}

std::string image_of(const std::string& table) {
    // The table length is always given as 65535, more than there is, so the parser has to stop at
    // the bytes it really has.
    return Wire().put(0, "_SM_").put_u8(5, 31).put_le(22, 2, 0xFFFF).put(31, table).bytes;
}

class Smbios : public testing::Test {
protected:
    void load(const std::string& table) {
        // What was loaded before has to be dropped first, so that the records come from the new
        // image.
        SmBiosDeinit();
        host.write("root/vmfs/devices/char/mem/smbios", image_of(table));
        ASSERT_EQ(SmBiosInit(false), 0);
    }

    SampleHost host;
};

TEST_F(Smbios, BelievesNoLengthBeyondTheBytesRead) {
    const std::string good = structure(9, 13, {});
    const std::string image = image_of(good);
    // An anchor 2 bytes in is not found, but one 4 bytes in is. Thirty bytes are one short of the
    // entry point's 31.
    EXPECT_FALSE(parse_smbios("xx" + image));
    EXPECT_FALSE(parse_smbios(image.substr(0, 30)));
    EXPECT_EQ(parse_smbios("xxxx" + image)->size(), 1U);
    // In turn: a length beyond the end, a length below the 4 byte header, strings that never end,
    // and a header cut after one byte.
    for (const std::string& tail :
         {"\x09\xFF\0\0\0\0"s, "\x09\0\0\0\0\0"s, "\x09\x04\0\0open"s, "\x09"s}) {
        EXPECT_EQ(parse_smbios(image + tail)->size(), 1U);
    }
}

TEST_F(Smbios, ShortStructuresDoNotReadTheirStringsAsFields) {
    // Bytes 4 to 7 are string numbers 1, 2, 0 and 3, and the UUID starts at 8. In the structure of
    // length 8 that is where the strings begin, so the UUID must stay empty. Number 0 and number 3
    // of two strings both read as "Undefined".
    const Wire numbers = Wire().put_be(4, 4, 0x01020003).put_be(8, 8, 0x0123456789AB11D0);
    load(structure(1, 8, numbers, "Ma\nker\0Model\0"s) + structure(9, 13, {}, "Slot 7\0"s) +
         structure(1, 25, numbers) + structure(195, 6, numbers, "id\0"s));

    const auto systems = getSmbiosRecordsByType<SMBIOS_SYSTEM_INFORMATION>();
    ASSERT_EQ(systems.size(), 2U);
    EXPECT_EQ(systems[0].manufacturer, "Ma.ker");
    EXPECT_EQ(systems[0].productName, "Model");
    EXPECT_EQ(systems[0].version, "Undefined");
    EXPECT_EQ(systems[0].serialNumber, "Undefined");
    EXPECT_EQ(systems[0].systemUUID, "");
    EXPECT_EQ(systems[1].systemUUID, "01234567-89ab-11d0-0000-000000000000");
    EXPECT_EQ(systems[1].skuNumber, ".");
    EXPECT_EQ(getSmbiosRecordsByType<SMBIOS_SYSTEMSLOT>().at(0).busNum, 0);
    EXPECT_EQ(getSmbiosRecordsByType<VZSMBIOS_SERV_SYS_ID>().at(0).serverSystemIdStr, "");
}

TEST_F(Smbios, DecodesTheBladeRecords) {
    // The second string is a literal of its own because \014 would be read as one octal character.
    // Further down, connector entries of 16 bytes follow a head of 6, so entry 1 starts at 22.
    load(structure(204, 11, Wire().put_be(4, 7, 0x01000002100C00),
                   "Rack\0"
                   "14\0"s) +
         structure(222, 6 + 5 * 16, Wire().put_be(6 + 16, 2, 0x5283)));
    const auto rack = getSmbiosRecordsByType<VZSMBIOS_VRZ_RACK_INFO>().at(0);
    EXPECT_EQ(rack.enclosureBayNumber, 14);
    EXPECT_EQ(rack.usedEnclosureBays, 12);
    const auto ports = getSmbiosRecordsByType<SMBIOS_NIC_PORT_MAP_INFO>().at(0);
    EXPECT_EQ(ports.byIOBays, 4);
    EXPECT_EQ(ports.GbxConnectorEntry[1].PortMap[0].connection, 5);
    EXPECT_EQ(ports.GbxConnectorEntry[1].PortMap[0].portOffsetFromSVBBay, 3);
}

TEST_F(Smbios, FirmwareVersionsGoOnlyToTheirOwnAdapter) {
    ASSERT_EQ(SmBiosInit(false), 0);
    EXPECT_EQ(getFwVersionfromBios(2, 0), "20.6.41");  // onboard
    EXPECT_EQ(getFwVersionfromBios(8, 0), "8.4.2");    // in a slot
    EXPECT_EQ(getFwVersionfromBios(5, 0), std::nullopt);

    // No structure in this table has the handle 99, so the version belongs to no adapter, not even
    // to bus 0, device 0.
    load(structure(240, 11, Wire().put_le(4, 2, 99).put_u8(10, 1), "1.0\0"s));
    EXPECT_EQ(getFwVersionfromBios(0, 0), std::nullopt);
}

}  // namespace
