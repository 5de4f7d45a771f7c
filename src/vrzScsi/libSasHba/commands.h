// The SCSI, ATA and SMP commands that go through a controller, and what their answers mean.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "vrzScsi/libSasHba/csmi.h"

struct Command {
    std::vector<uint8_t> bytes;  // a CDB or a register FIS
    uint32_t data_length;
};

std::string RemoveTrailingBlanks(std::string text);
// Without any blanks, and at most 40 characters.
std::string serial_text(Bytes field);
std::string HexArrayToString(Bytes bytes);

// SCSI.

enum PeripheralType : uint8_t { kDisk = 0, kTape = 1, kEnclosureServices = 13 };

// The fields keep their padding.
struct Identity {
    std::string vendor;
    std::string product;
    std::string revision;
};

struct Inquiry {
    uint8_t type;
    Identity identity;
    std::string model;  // vendor and product, always 24 characters
    bool SCSupport;     // an enclosure that authenticates drive carriers
};

Command inquiry();
Inquiry parse_inquiry(Bytes data);
Command inquire_serial_number();
std::string parse_serial_number(Bytes page);

// In MiB. The short form gives nothing for a drive that is too large for it.
Command read_capacity_10();
std::optional<uint32_t> parse_capacity_10(Bytes data);
Command read_capacity_16();
uint32_t parse_capacity_16(Bytes data);

enum ModePage : uint8_t { kGeometryPage = 0x04, kExceptionsControlPage = 0x1C };
Command mode_sense(ModePage page);

enum DriveSpeed : uint8_t {
    kSpeedNotRead = 0,
    kSpeedOther = 1,
    kSpeed7200 = 2,
    kSpeed10000 = 3,
    kSpeed15000 = 4,
    kSpeedSolidState = 5,
};
DriveSpeed parse_drive_speed(Bytes geometry_page);
bool exceptions_disabled(Bytes exceptions_control_page);

enum LogPage : uint8_t {
    kSupportedPages = 0x00,
    kSolidStatePage = 0x11,
    kExceptionsPage = 0x2F,
    kWorkloadPage = 0x36,
};
Command log_sense(LogPage page, uint16_t length);
bool lists_page(Bytes supported_pages, LogPage page);

// Values above kNoFailurePredicted tell the kind of failure.
enum Prediction : uint8_t { kPredictionUnknown = 1, kNoFailurePredicted = 2 };
uint8_t parse_prediction(Bytes exceptions_page);

Command read_grown_defects_header();
uint32_t parse_defect_count(Bytes header);

// ATA.

enum AtaLog : uint8_t { kLogDirectory = 0x00, kWorkloadLog = 0xB6 };
Command identify_device();
bool is_solid_state(Bytes identify_data);
Command read_log_ext(AtaLog log, uint32_t length);
bool lists_log(Bytes directory, AtaLog log);

// The maker's additions.

struct WorkloadLog {
    uint16_t power_on_hours;
    uint16_t endurance_used;  // in hundredths of a percent
    bool endurance_limit;
};
inline constexpr uint16_t kWorkloadLogLength = 128;
// Nothing for a log of an older layout.
std::optional<WorkloadLog> parse_workload_log(Bytes log);

struct CarrierFirmware {
    uint8_t application = 0;
    uint8_t boot_loader = 0;
};
inline constexpr uint16_t kCarrierHeadLength = 13;
Command read_carrier_in_bay(uint8_t bay);  // for an enclosure
CarrierFirmware parse_carrier_firmware(Bytes carrier_memory);

// SMP.

struct DiscoveredPhy {
    CSMI_SAS_IDENTIFY attached;
    bool is_virtual;
};

std::vector<uint8_t> smp_report_general();
uint8_t parse_number_of_phys(Bytes response);
// The logical identifier of the enclosure that the expander sits in; zero for none.
SasAddress parse_enclosure_of_expander(Bytes response);
std::vector<uint8_t> smp_report_manufacturer();
Identity parse_manufacturer(Bytes response);
std::vector<uint8_t> smp_discover(uint8_t phy);
DiscoveredPhy parse_discover(Bytes response);

// SES.

enum SesPage : uint8_t {
    kConfigurationPage = 0x01,
    kEnclosureStatusPage = 0x02,
    kAdditionalStatusPage = 0x0A,
};
Command receive_diagnostic_results(SesPage page);

// Whether the page is a configuration page that holds all its type headers.
bool is_configuration_page(Bytes page);
// The logical identifier of the enclosure, as its expanders report it.
SasAddress parse_enclosure_identifier(Bytes configuration_page);
// The status codes of the array device slots: the overall one, then one for each slot; none when
// the enclosure has no such elements. Nothing when the status page does not parse: another page, or
// one that ends before the slots' elements.
std::optional<std::vector<uint8_t>> parse_slot_codes(Bytes configuration_page, Bytes status_page);

// One connected phy of the device in a slot.
struct SlotPhy {
    size_t element;  // its place among the slot codes
    uint32_t slot;
    CSMI_SAS_IDENTIFY device;
};
// Nothing for a page that is no answer: another page, one that ends after its header or inside a
// descriptor.
std::optional<std::vector<SlotPhy>> parse_slot_phys(Bytes additional_status_page);
