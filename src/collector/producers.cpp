#include "collector/producers.h"

#include "bb/inventory_files.h"
#include "common/commands.h"
#include "common/files.h"
#include "common/host/distro.h"
#include "common/host/ipc_files.h"
#include "common/host/listings.h"
#include "common/host/os_type.h"
#include "common/utils.h"

namespace {

constexpr char kVersionMarker[] = "/opt/tov/esxi60U0.txt";
constexpr char kUpdateMarker[] = "/opt/tov/esxi60U02.txt";
constexpr char kVersionCommand[] = "localcli system version get";

// The first line of the version listing that holds `label`, by way of a marker file.
std::optional<std::string> version_line(const char* label, const char* marker) {
    remove_file(marker);
    write_listing_as_printed(marker, {format("%s | grep %s", kVersionCommand, label)});
    const auto text = read_file(marker);
    if (!text) tov_syslog("tov: Failed to open file %s.\n", marker);
    if (!text || text->empty()) return std::nullopt;
    return std::string(before(*text, "\n"));
}

void raise_flag_or_syslog(const char* flag) {
    if (!touch_file(flag)) tov_syslog("tov: Failed to create donefile %s.\n", flag);
}

}  // namespace

bool ESXi60U0WA = false;

void get_esxi60_update_version() {
    ESXi60U0WA = false;
    remove_file(kUpdateMarker);
    if (!contains(version_line("Version:", kVersionMarker).value_or(""), "6.0")) return;
    const auto update = version_line("Update", kUpdateMarker);
    ESXi60U0WA = update && parse_int(labelled(*update, "Update:")).value_or(0) == 0;
}

void get_hdist_data() {
    if (!write_listing(ipc::kDistro, {kVersionCommand, "uname -a"})) return;
    // A file that tells nothing must not stand in the way of the next attempt.
    const auto distro = parse_distro(read_file(ipc::kDistro).value_or(""));
    if (!distro || distro->VersionString.empty()) remove_file(ipc::kDistro);
    raise_flag(ipc::kDistroFlag);
}

void get_usb_dev() {
    if (!ESXi60U0WA) {
        if (!write_listing(ipc::kUsbDevices, {"localcli storage core device list"})) return;
        // An empty listing tells nothing, and one that ends inside a line was cut short, perhaps
        // before the module: either is made again.
        const std::string listing = read_file(ipc::kUsbDevices).value_or("");
        if (!listing.ends_with('\n')) remove_file(ipc::kUsbDevices);
    }
    raise_flag(ipc::kUsbDevicesFlag);
}

void read_usb_log() {
    const auto name_file = read_file(ipc::kUsbLogDeviceName, 512);
    if (!name_file) return;
    const std::string device = cut(word(before(*name_file, "\n"), 0), 255);
    if (!device.empty()) {
        const std::string draft = draft_of(ipc::kUsbLog);
        // dd opens its output itself, so the name is made ours before.
        const int status =
            claim_file(draft)
                ? run_program({"dd", "if=" + device, "of=" + draft, "bs=512", "count=128"})
                : kCommandNotFinished;
        if (status != 0 || !rename_file(draft, ipc::kUsbLog)) remove_file(draft);
    }
    raise_flag(ipc::kUsbLogFlag);
}

void get_nic_info() {
    write_listing(ipc::kVswitches, {"localcli network vswitch standard list"});
    write_listing(ipc::kIpInterfaces, {"localcli network ip interface list"});
    write_listing(ipc::kIpv4Addresses, {"localcli network ip interface ipv4 get"});
    write_listing(ipc::kIpv6Addresses, {"localcli network ip interface ipv6 address list"});
    write_listing(
        ipc::kRoutes,
        {isVMwareESXi_5 == kEsxi50 ? "esxcfg-route -l" : "localcli network ip route ipv4 list"});
    write_listing(ipc::kNics, {"localcli network nic list"});
    raise_flag(ipc::kNicFlag);
}

void get_fc_data() {
    // A plain pipe would have grep's status, which tells nothing about the listing.
    constexpr char kCommand[] =
        "list=$(localcli storage core adapter list) && { echo \"$list\" | grep fc; true; }";
    if (write_listing(ipc::kFcAdapters, {kCommand})) raise_flag_or_syslog(ipc::kFcFlag);
}

void get_sas_data() {
    if (!ESXi60U0WA) write_listing(ipc::kSasPaths, {"localcli storage core path list"});
    write_listing(ipc::kSasAdapters, {"localcli storage core adapter list | grep mpt"});
    raise_flag(ipc::kSasFlag);
}

void get_ent_data() {
    const bool ipv6_test = name_exists("/tmp/entity.text") && file_exists("/store/ipv6test.txt");
    const auto configured = modified_at(ipc::kHostSnmpConfiguration);
    write_listing_as_printed(
        ipc::kEntity,
        {"localcli --formatter=xml system snmp get",
         ipv6_test ? "cat /store/ipv6test.txt" : "python /opt/tov/intf-mgmt.py", kVersionCommand});
    // After a change in between, the snapshot would look newer than settings that it lacks.
    if (modified_at(ipc::kHostSnmpConfiguration) == configured) raise_flag(ipc::kEntityFlag);
}

namespace {

// A table would take a failed or cut listing for a host without modules, disks or processes: the
// consumer keeps its rows until a listing comes whole.
void publish_whole(const char* path, const char* command, const char* flag) {
    if (write_listing(path, {command})) raise_flag(flag);
}

}  // namespace

void get_sysmod_data() {
    publish_whole(ipc::kModules, "localcli system module list", ipc::kModulesFlag);
}

void get_hfsys_data() {
    publish_whole(ipc::kFileSystems, "df", ipc::kFileSystemsFlag);
}

void get_hcswrun_data() {
    publish_whole(ipc::kSwRunning, "ps -cu", ipc::kSwRunningFlag);
}

void get_hhswrun_data() {
    publish_whole(ipc::kHrSwRun, "ps -cu", ipc::kHrSwRunFlag);
}

void bb_get_static_data() {
    if (!file_exists(ipc::kDistro)) get_hdist_data();  // for the record that goes with these
    BB_GET_DRIVER_DATA();
    BB_GET_SERVICE_DATA();
    remove_file(ipc::kStaticRequest);
    raise_flag_or_syslog(ipc::kStaticFlag);
}
