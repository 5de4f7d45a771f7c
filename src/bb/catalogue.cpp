/*
 * Describes the feeder's records so that a reader can decode them without knowing their
 * structures. Each catalogue entry joins a record's code and name to a severity, a description of
 * the whole record and a list of its fields in the order they are stored. From an entry,
 * code_descriptor() builds the descriptor of the record and field_descriptor() that of one field,
 * both through descriptor(). Nothing computes offsets: a field's place follows from the widths of
 * those before it, so the lists must keep step with the structures in bb_tov.h.
 */
#include "bb/catalogue.h"

namespace {

// The scope is stored from bit 2 of the flags, so a descriptor's flags are 0x84 for a whole record
// and 0x8C for a field.
enum BB_DESC_SCOPE : uint8_t { BB_DESC_SCOPE_CODE = 1, BB_DESC_SCOPE_FIELD = 3 };
enum BB_DESC_VISIBILITY : uint8_t { BB_DESC_VISIBILITY_CUSTOMER = 1 };
constexpr uint8_t kDescriptorRecord = 0x80;

// This and the helpers below pair a data type with its format, so that a list cannot combine, say,
// a numeric type with the wrong width.
constexpr BBFIELD blob(const char* description) {
    return {BB_DESC_DATATYPE_BINARY, BB_DESC_DATAFMT_OTHER, description};
}
constexpr BBFIELD text(const char* description) {
    return {BB_DESC_DATATYPE_TEXT, BB_DESC_DATAFMT_OTHER, description};
}
// Flags are a 16-bit word read bit by bit, which matches the uint16_t flag enums that open driver
// and software records.
constexpr BBFIELD bits(const char* description) {
    return {BB_DESC_DATATYPE_SIGNAL_BITS, BB_DESC_DATAFMT_WORD, description};
}
constexpr BBFIELD u8(const char* description) {
    return {BB_DESC_DATATYPE_NUMERIC, BB_DESC_DATAFMT_BYTE, description};
}
constexpr BBFIELD u16(const char* description) {
    return {BB_DESC_DATATYPE_NUMERIC, BB_DESC_DATAFMT_WORD, description};
}
constexpr BBFIELD u32(const char* description) {
    return {BB_DESC_DATATYPE_NUMERIC, BB_DESC_DATAFMT_DWORD, description};
}
constexpr BBFIELD u64(const char* description) {
    return {BB_DESC_DATATYPE_NUMERIC, BB_DESC_DATAFMT_QWORD, description};
}

// The numbers mirror BB_TOV_OsInfoData: two bytes, then six words, 14 bytes in all. The texts
// follow the fixed part.
constexpr BBFIELD OsInfoFields[] = {
    u8("Type"),           u8("Vendor"),        u16("Bits"),         u16("Major Version"),
    u16("Minor Version"), u16("Build Number"), u16("Patch Number"), u16("Service Pack"),
    text("OS Name"),      text("OS Version"),
};
// Two bytes and eight make the 10 of BB_TOV_OSVolume. That structure is packed, so no padding
// separates the index from the capacity.
constexpr BBFIELD OSVolInfoFields[] = {
    u16("Index"),        u64("Maximum Capacity"), text("Volume Identifier"),
    text("Volume Name"), text("Capacity Unit"),
};
// Shared by driver, driver change and service records, so an edit here changes the description of
// all three.
constexpr BBFIELD DriverFields[] = {
    bits("Flags"), text("Name"), text("File"), text("Version"), text("Timestamp"), text("Vendor"),
};
// Differs from the driver list in order as well as in length: the vendor comes first here and last
// there.
constexpr BBFIELD SoftwareFields[] = {
    bits("Flags"), text("Vendor"), text("Name"), text("Version"), text("Timestamp"),
};
constexpr BBFIELD OsUpdateFields[] = {
    bits("Flags"),
    text("Description"),
    text("Identifier"),
    text("Timestamp"),
};
constexpr BBFIELD OsCrashFields[] = {
    u64("Bug Check Code"),    u64("Bug Check Data #1"), u64("Bug Check Data #2"),
    u64("Bug Check Data #3"), u64("Bug Check Data #4"), text("Message"),
};
constexpr BBFIELD OsEventFields[] = {
    u8("Severity"), u8("Log Type"), u16("Repeat Count"), u32("ID"), text("Source"), text("Message"),
};
constexpr BBFIELD DeviceEventFields[] = {
    u8("Event Type"),
    text("Location"),
    text("ID"),
    text("Name"),
};
// Five double words match the 20 bytes of BB_TOV_OsUsageData. The labels differ from the members'
// names: the cartel count describes ProcessCount and the world count ThreadCount.
constexpr BBFIELD OsUsageFields[] = {
    u32("Cartel Count"),         u32("World Count"),           u32("CPU Load Avg (1 min)"),
    u32("CPU Load Avg (5 min)"), u32("CPU Load Avg (15 min)"),
};
constexpr BBFIELD MemoryUsageFields[] = {
    u64("Physical Memory MBytes Used"),
    u64("Physical Memory MBytes Free"),
    u64("Kernel Memory MBytes Used"),
    u64("NonKernel Memory MBytes Used"),
};
// A byte and then text, as in BB_TOV_Volume_Utilization, where the identifier has a fixed 64
// bytes.
constexpr BBFIELD OSVolUsageFields[] = {
    u8("Volume Utilization"),
    text("Volume Identifier"),
};
// One element of the array, which repeats for each processor.
constexpr BBFIELD ProcessorUsageFields[] = {
    u32("PCPU 0 USED %"),
    u32("PCPU 0 UTIL %"),
};
constexpr BBFIELD NicLinkFields[] = {
    u32("Interface"),
    bits("Flags"),
};

// Fills two members of an entry from one word: CODE(OS_BOOT) gives BB_CODE_TOV_OS_BOOT and the
// same name as a string, so the two cannot drift apart.
#define CODE(name) BB_CODE_TOV_##name, "BB_CODE_TOV_" #name
// An entry with an empty list, such as OS_BOOT, has only its code descriptor. Codes without an
// entry, such as HOST_NAME and NIC_INFO, are not described at all. The usage records made up of
// equal numbers give that number's type for the whole record, where the others use blob().
constexpr CatalogueEntry kCatalogue[] = {
    {CODE(OS_BOOT), BB_DESC_SEVERITY_INFORMATIONAL, blob("OS Boot"), {}},
    {CODE(OS_SHUTDOWN), BB_DESC_SEVERITY_INFORMATIONAL, blob("OS Shutdown"), {}},
    {CODE(OS_INFORMATION), BB_DESC_SEVERITY_CONFIGURATION, blob("OS Info"), OsInfoFields},
    {CODE(OS_LOGICAL_DISK), BB_DESC_SEVERITY_CONFIGURATION, blob("OS Logical Disk"),
     OSVolInfoFields},
    {CODE(DRIVER), BB_DESC_SEVERITY_CONFIGURATION, blob("Driver"), DriverFields},
    {CODE(DRIVER_CHANGE), BB_DESC_SEVERITY_CONFIGURATION, blob("Driver Change"), DriverFields},
    {CODE(SERVICE), BB_DESC_SEVERITY_CONFIGURATION, blob("Service"), DriverFields},
    {CODE(SOFTWARE), BB_DESC_SEVERITY_CONFIGURATION, blob("Software"), SoftwareFields},
    {CODE(SOFTWARE_CHANGE), BB_DESC_SEVERITY_CONFIGURATION, blob("Software Change"),
     SoftwareFields},
    {CODE(OS_UPDATE), BB_DESC_SEVERITY_CONFIGURATION, blob("OS Update"), OsUpdateFields},
    {CODE(OS_UPDATE_CHANGE), BB_DESC_SEVERITY_CONFIGURATION, blob("OS Update Change"),
     OsUpdateFields},
    {CODE(OS_CRASH), BB_DESC_SEVERITY_CRITICAL, blob("OS Crash"), OsCrashFields},
    {CODE(OS_EVENT), BB_DESC_SEVERITY_CRITICAL, blob("OS Event"), OsEventFields},
    {CODE(DEVICE_EVENT), BB_DESC_SEVERITY_INFORMATIONAL, blob("Device Event"), DeviceEventFields},
    {CODE(OS_USAGE), BB_DESC_SEVERITY_PERIODIC, u32("OS Usage"), OsUsageFields},
    {CODE(MEMORY_USAGE), BB_DESC_SEVERITY_PERIODIC, u64("Memory Usage"), MemoryUsageFields},
    {CODE(VOLUME_USAGE), BB_DESC_SEVERITY_PERIODIC, blob("OS Logical Disk Usage"),
     OSVolUsageFields},
    {CODE(PROCESSOR_USAGE), BB_DESC_SEVERITY_PERIODIC, u32("Processor Usage"),
     ProcessorUsageFields},
    {CODE(NIC_LINK), BB_DESC_SEVERITY_NON_CRITICAL, blob("NIC Link"), NicLinkFields},
};
#undef CODE

BLACKBOX_DESCRIPTOR_RECORD descriptor(const CatalogueEntry& entry, BB_DESC_SCOPE scope,
                                      const BBFIELD& described) {
    // Starts from zeros, so `field` stays 0 unless field_descriptor() sets it.
    BLACKBOX_DESCRIPTOR_RECORD record{};
    record.flags = kDescriptorRecord | scope << 2;
    record.code = entry.code;
    // Two values share this member: the severity in the low four bits and the data type above it.
    // A severity of 16 or more would spill into the type.
    record.severity_type = entry.severity | described.DataType << 4;
    record.format = described.DataFormat;
    record.visibility = BB_DESC_VISIBILITY_CUSTOMER;
    set_text(record.desc, described.Description);
    return record;
}

}  // namespace

// The view refers to a constant table, so it stays valid for the life of the program.
std::span<const CatalogueEntry> bb_catalogue() {
    return kCatalogue;
}

BLACKBOX_DESCRIPTOR_RECORD code_descriptor(const CatalogueEntry& entry) {
    return descriptor(entry, BB_DESC_SCOPE_CODE, entry.record);
}

// `field` counts from 0 and must be below the number of the entry's fields, as nothing here checks
// it; an entry with an empty list has no valid value. The first field has the same number 0 as a
// code descriptor, so only the scope in the flags tells them apart.
BLACKBOX_DESCRIPTOR_RECORD field_descriptor(const CatalogueEntry& entry, size_t field) {
    auto record = descriptor(entry, BB_DESC_SCOPE_FIELD, entry.fields[field]);
    record.field = field;
    return record;
}
