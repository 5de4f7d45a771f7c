// Facts about a drive that no listing reports, asked of its device node through SG_IO. Only a
// failing ioctl gives no page: a drive that rejects a command leaves the page zeroed. IDENTIFY
// alone also tells how the command ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

using DrivePage = std::optional<std::vector<uint8_t>>;

// The SCSI status of a command, as a device ends it.
inline constexpr uint8_t kScsiGood = 0x00;
inline constexpr uint8_t kScsiCheckCondition = 0x02;

// What a device's own word on a command that did not end cleanly tells.
enum class CommandEnd : uint8_t {
    completed,  // the data came all the same
    refused,    // a clean "no": the device does not offer what was asked
    failed,     // the device failed it, or its word cannot be read: no answer
};
// After CHECK CONDITION: NO SENSE and RECOVERED ERROR complete the command, ILLEGAL REQUEST refuses
// it. Only current sense, fixed or descriptor format, read within its length, tells of this
// command: deferred sense is of an earlier one.
CommandEnd sense_end(Bytes sense);
// By the ATA status and error registers: a device fault fails the command, an abort that comes
// alone refuses it, any other error fails it.
CommandEnd ata_end(uint8_t status, uint8_t error);

// ATA drives. Temperatures are in degrees Celsius, and 0 when the drive has none.

// A page of the Device Statistics log: any, the general, the temperature and the solid-state one.
DrivePage get_sata_log(int fd, uint8_t page);
DrivePage get_sata_statlog(int fd);
DrivePage get_sata_temp(int fd);
DrivePage get_sata_ssdlog(int fd);
int sata_parse_current(Bytes temperature_page);
int sata_parse_mcot(Bytes temperature_page);  // the maximum continuous operating temperature

// Power-on hours and the percentage of endurance used; nothing when the drive does not tell.
std::optional<int> get_sata_pwron(int fd);
std::optional<int> get_sata_ssd_wear(int fd);

// What IDENTIFY DEVICE got. A disk has answered when it gave its identity or refused the command
// cleanly; not when the request failed or the disk reported an error of its own, such as a fault.
struct SataIdentity {
    bool answered = false;
    std::optional<std::string> revision;  // with its padding; only from an identity
};
SataIdentity identify_sata_disk(int fd);
std::optional<std::string> get_sata_DiskRev(int fd);

DrivePage get_sata_sct_stat(int fd);
int sata_parse_sct_current(Bytes sct_status);

// SCSI drives.

// The unit serial number without its leading blanks; nothing when there is none.
std::optional<std::string> get_unit_sn(const std::string& device_path);
std::optional<std::string> parse_unit_sn(Bytes serial_number_page);

// The temperature of the Informational Exceptions page, or -1.
int get_unit_temp(int fd);

// The Temperature page. Its values are 0 when the drive has none.
DrivePage get_sas_temp(int fd);
int sas_parse_current(Bytes temperature_page);
int sas_parse_mcot(Bytes temperature_page);
