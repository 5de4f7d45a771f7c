#include "common/hardware/pci_names.h"

#include "common/files.h"
#include "common/hardware/model_tables.h"
#include "common/text.h"

namespace {

constexpr char esx5x_qvzel_pciids_file[] = "/opt/tov/pci.ids";
constexpr char kSystemNameFile[] = "/etc/vmware/pci.ids";
constexpr const char* kNameDirectories[] = {
    "/usr/share/hwdata/oem.pciids.d",
    "/usr/share/hwdata/default.pciids.d",
    "/usr/share/hwdata/driver.pciids.d",
};
constexpr size_t kMaxName = 127;

struct PciIds {
    int vendor;
    int device;
    int subsystemVendor;
    int subsystem;
};

// What one name file knows about a function.
struct Entry {
    std::optional<std::string> vendor;
    std::optional<std::string> device;
    std::optional<std::string> subsystem;

    std::optional<std::string> product() const { return subsystem ? subsystem : device; }
};

bool is_maker(int vendor) {
    return vendor == kVendorQv || vendor == kVendorQvn;
}

bool is_indented(std::string_view line) {
    return line.starts_with('\t') || line.starts_with(' ');
}

std::optional<std::string> find_vendor(Lines& lines, int vendor) {
    while (const auto line = lines.next()) {
        if (!is_indented(*line) && parse_int(line->substr(0, 4), 16) == vendor) {
            return std::string(from_column(*line, 6));
        }
    }
    return std::nullopt;
}

// A vendor's devices have one tab, and each device's subsystems follow it with two.
Entry search_name_file(const std::string& path, const PciIds& ids) {
    Lines lines(read_file(path).value_or(""));
    Entry entry{.vendor = find_vendor(lines, ids.vendor)};
    const std::string device_pattern = format("\t%04x  ", ids.device);
    const std::string subsystem_pattern =
        format("\t\t%04x %04x  ", ids.subsystemVendor, ids.subsystem);
    bool under_device = false;
    while (const auto line = lines.next()) {
        if (line->starts_with('#')) continue;
        if (!is_indented(*line)) break;
        if (!line->starts_with("\t\t")) {
            under_device = line->starts_with(device_pattern);
            if (under_device) entry.device = line->substr(device_pattern.size());
        } else if (under_device && line->starts_with(subsystem_pattern)) {
            entry.subsystem = line->substr(subsystem_pattern.size());
            break;
        }
    }
    return entry;
}

PciNames management_processor_names(const PciIds& ids) {
    const Entry entry = search_name_file(esx5x_qvzel_pciids_file, ids);
    PciNames names{.vendor = entry.vendor.value_or("")};
    if (entry.device && entry.subsystem) {
        names.product = format("%s (%s)", entry.device->c_str(), entry.subsystem->c_str());
    }
    return names;
}

std::string with_maker_prefix(int vendor, const std::string& product) {
    if (!is_maker(vendor) || contains(product, "Qv")) return product;
    return format("%s %s", vendor == kVendorQv ? "Qv" : "Qvn", product.c_str());
}

// For most functions the subsystem names only the board that they are soldered to.
bool subsystem_names_product(const PCIDevice& device) {
    const bool storage_adapter = device.classCode == kPciStorage &&
                                 device.subClassCode != kPciIde && device.subClassCode != kPciSata;
    return is_maker(device.vendorID) || device.subsystemID == kZel4Subsystem ||
           device.classCode == kPciNetwork || storage_adapter;
}

std::optional<std::string> model_table_name(const PCIDevice& device) {
    if (!is_maker(device.subsystemVendorID)) return std::nullopt;
    if (device.subClassCode == kPciFibreChannel) {
        const FcaModel model =
            getFcaHostCntlrModel(fca_board_id(device.subsystemVendorID, device.subsystemID));
        if (model.code != kGenericFcaModel) return std::string(model.name);
    }
    if (device.classCode == kPciNetwork) {
        const nic_hw_db* row = get_nic_hw_info(device.vendorID, device.deviceID,
                                               device.subsystemVendorID, device.subsystemID);
        if (row != nullptr) return row->pname;
    }
    return std::nullopt;
}

}  // namespace

PciNames pci_get_device_name(int vendor, int device, int subsystemVendor, int subsystem) {
    const PciIds ids{vendor, device, subsystemVendor, subsystem};
    if (is_maker(subsystemVendor) && subsystem == kZel4Subsystem) {
        return management_processor_names(ids);
    }

    PciNames names;
    const auto search = [&](const std::string& path) {
        const Entry entry = search_name_file(path, ids);
        names = {entry.vendor.value_or(names.vendor), entry.product()};
        return names.product.has_value();
    };
    for (const char* directory : kNameDirectories) {
        const auto files = list_directory(directory);
        for (auto file = files.rbegin(); file != files.rend(); ++file) {
            if (search(format("%s/%s", directory, file->c_str()))) {
                return {names.vendor, with_maker_prefix(vendor, *names.product)};
            }
        }
    }
    search(kSystemNameFile);
    return names;
}

void getVendorAndProductName(PCIDevice& device) {
    const bool by_subsystem = subsystem_names_product(device);
    const PciNames names = pci_get_device_name(
        device.vendorID, device.deviceID, by_subsystem ? device.subsystemVendorID : kNoSubsystem,
        by_subsystem ? device.subsystemID : kNoSubsystem);
    device.vendorName = cut(names.vendor, kMaxName);
    device.productName =
        cut(model_table_name(device).value_or(names.product.value_or("")), kMaxName);
}
