#include "vrzFca/data_access/fc_adapters.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "common/bytes.h"
#include "common/hardware/model_tables.h"
#include "common/hardware/pci.h"
#include "common/hardware/smbios.h"
#include "common/process_name.h"
#include "common/snmp.h"
#include "common/timing.h"
#include "common/utils.h"
#include "platform/platform.h"
#include "vrzFca/data_access/hba_loader.h"

namespace {

constexpr char kSoftwareFcoeNode[] = "/vmfs/devices/bnx2fc";
constexpr auto kSoftwareFcoeDelay = 120s;
constexpr uint8_t kNoDomain = 255;
// Far above any real adapter; a garbled count must not use up the memory.
constexpr uint32_t kMaxPorts = 256;

std::vector<FCHBA_ADAPTER> pFChbaTable;
int NumFcaEntries = 0;
std::optional<Deadline> delayTime;  // while the libraries wait to be loaded

// Keeps an adapter open for as long as it lives.
class OpenAdapter {
public:
    explicit OpenAdapter(const FCHBA_ADAPTER& adapter)
        : hba_handle(HBA_OpenAdapter(adapter.adapterName)) {}
    OpenAdapter(const OpenAdapter&) = delete;
    ~OpenAdapter() {
        if (hba_handle != 0) HBA_CloseAdapter(hba_handle);
    }

    const HBA_HANDLE hba_handle;  // 0 when it did not open
};

template <size_t N>
std::string text_of(const char (&field)[N]) {
    return Bytes::of(field).text();
}

std::string wwn_text(const HBA_WWN& wwn) {
    return format("%016" PRIx64, Bytes(wwn).be64(0));
}

// Without trailing padding, and with single spaces.
std::string cleanString(std::string_view text) {
    std::string clean = cleanStr(text);
    const auto both_spaces = [](char a, char b) { return a == ' ' && b == ' '; };
    clean.erase(std::unique(clean.begin(), clean.end(), both_spaces), clean.end());
    return clean;
}

bool getFcHbaData(const OpenAdapter& open, FCHBA_ADAPTER& adapter) {
    HBA_ADAPTERATTRIBUTES told{};
    if (open.hba_handle == 0 || HBA_GetAdapterAttributes(open.hba_handle, &told) != HBA_STATUS_OK) {
        return false;
    }
    // Such a count is garbled, and so may be the rest.
    if (told.NumberOfPorts > kMaxPorts) {
        if (!std::exchange(adapter.garbledCountLogged, true)) {
            snmp_log(LOG_ERR, "fcahc: %s claims %u ports, more than %u; taken as no answer\n",
                     adapter.adapterName.c_str(), told.NumberOfPorts, kMaxPorts);
        }
        return false;
    }
    adapter.manufacturer = cleanString(text_of(told.Manufacturer));
    adapter.serialNumber = cleanString(text_of(told.SerialNumber));
    adapter.model = cut(text_of(told.Model), 127);
    adapter.nodeWWNstr = wwn_text(told.NodeWWN);
    adapter.nodeSymbolicName = cut(text_of(told.NodeSymbolicName), 127);
    adapter.hardwareVersion = cut(cleanString(text_of(told.HardwareVersion)), 127);
    adapter.driverVersion = cut(text_of(told.DriverVersion), 63);
    adapter.optionROMVersion = cut(cleanString(text_of(told.OptionROMVersion)), 63);
    adapter.firmwareVersion = cut(cleanString(text_of(told.FirmwareVersion)), 63);
    adapter.driverName = cut(text_of(told.DriverName), 63);
    adapter.numberOfPorts = told.NumberOfPorts;
    return true;
}

void getFcPortData(const OpenAdapter& open, FCHBAPORT& port) {
    HBA_PORTATTRIBUTES told{};
    if (HBA_GetAdapterPortAttributes(open.hba_handle, port.portNumber, &told) != HBA_STATUS_OK) {
        return;
    }
    port.attributes = told;
    port.portWWNstr = wwn_text(told.PortWWN);
    port.portState = told.PortState;
    port.hearing.answered();

    HBA_PORTSTATISTICS counters{};
    if (HBA_GetPortStatistics(open.hba_handle, port.portNumber, &counters) != HBA_STATUS_OK) return;
    for (size_t i = 0; i < counters.size(); ++i) {
        if (counters[i] != kUnsupportedCounter) port.counters[i] = counters[i];
    }
}

// The adapter must be open.
void getFcHbaPciSlotNum(FCHBA_ADAPTER& adapter) {
    if (adapter.tenikPass) return;
    const TenikPCIInfo info = getTenikPCIInfo(*HBA_GetLibraryPath(adapter.adapterNumber));
    DEBUGMSGTL(("fcahc:update", "%s: %s\n", adapter.adapterName.c_str(), info.statusText.c_str()));
    if (info.result != 0) return;

    adapter.tenikPass = true;
    FcPciInfo& pci = adapter.pci = info.pci;
    if (pci.DomainID == kNoDomain) pci.DomainID = 0;
    adapter.slotnum = getPCIDeviceSlotNum(pci.BusID, pci.device(), pci.function()).value_or(0);
}

std::string describe(const FCHBAPORT& port) {
    const HBA_PORTATTRIBUTES& told = port.attributes;
    std::string text = format(
        "port %u %s (%s, %s): state %u, type %u, id %06x, speed %x of %x, frames of %u, fabric %s",
        port.portNumber, port.portWWNstr.c_str(), text_of(told.OSDeviceName).c_str(),
        text_of(told.PortSymbolicName).c_str(), port.portState, told.PortType, told.PortFcId,
        told.PortSpeed, told.PortSupportedSpeed, told.PortMaxFrameSize,
        wwn_text(told.FabricName).c_str());
    for (size_t i = 0; i < port.counters.size(); ++i) {
        text += format(", %s %" PRIu64, kPortCounterNames[i], port.counters[i]);
    }
    return text;
}

void printFcHbaData(const FCHBA_ADAPTER& adapter) {
    const FcaModel model = getFcaHostCntlrModel(adapter.pci.SubsystemID);
    DEBUGMSGTL(("fcahc:", "%s (%s): %s %s, %s%s, hardware %s, driver %s %s\n",
                adapter.adapterName.c_str(), adapter.nodeSymbolicName.c_str(),
                adapter.manufacturer.c_str(), adapter.model.c_str(),
                std::string(model.name).c_str(), model.fcoe ? " (FCoE)" : "",
                adapter.hardwareVersion.c_str(), adapter.driverName.c_str(),
                adapter.driverVersion.c_str()));
    for (const auto& port : adapter.ports) DEBUGMSGTL(("fcahc:", "%s\n", describe(port).c_str()));
}

// New ports come after all that are known, so that no row changes hands.
void add_ports(FCHBA_ADAPTER& adapter, uint32_t count) {
    for (uint32_t number = adapter.ports.size(); number < count; ++number) {
        adapter.ports.push_back({.index = ++NumFcaEntries, .portNumber = number});
    }
}

// The adapter must have answered.
void count_ports(FCHBA_ADAPTER& adapter) {
    if (adapter.portsCounted) return;
    adapter.portsCounted = adapter.numberOfPorts > 0;
    add_ports(adapter, adapter.numberOfPorts);
}

void refresh(FCHBA_ADAPTER& adapter) {
    const OpenAdapter open(adapter);
    if (!getFcHbaData(open, adapter)) {
        DEBUGMSGTL(("fcahc:update", "%s does not answer\n", adapter.adapterName.c_str()));
        return;
    }
    count_ports(adapter);
    getFcHbaPciSlotNum(adapter);
    if (const auto version = getFwVersionfromBios(adapter.pci.BusID, adapter.pci.device())) {
        adapter.firmwareVersion = cut(*version, 63);
    }
    for (auto& port : adapter.ports) {
        if (port.portNumber < adapter.numberOfPorts) getFcPortData(open, port);
    }
    printFcHbaData(adapter);
}

// Until a library has listed an adapter: a library may fail to start and work at the next try.
void vrzFca_init_entries() {
    // Threads that a library starts inherit the name, which tells them from the agent's own.
    set_process_name("tov-fca");
    if (!HBA_AnyLibraryLoaded()) HBA_LoadLibrary();
    const uint32_t NumAdapters = HBA_AnyLibraryLoaded() ? HBA_GetNumberOfAdapters() : 0;
    for (uint32_t i = 0; i < NumAdapters; ++i) {
        FCHBA_ADAPTER adapter{i, HBA_GetAdapterName(i).value_or("")};
        add_ports(adapter, 1);  // a silent adapter has a row, too
        if (getFcHbaData(OpenAdapter(adapter), adapter)) count_ports(adapter);
        pFChbaTable.push_back(std::move(adapter));
    }
    set_process_name(main_process_name);
}

bool check_bnx2fc() {
    return platform::owned_by_root(kSoftwareFcoeNode);
}

}  // namespace

// The adapters are counted only once, so software FCoE is given time to bring its adapters up.
bool vrzFca_init() {
    if (check_bnx2fc()) {
        delayTime.emplace().set_in(kSoftwareFcoeDelay);
        return true;
    }
    vrzFca_init_entries();
    return false;
}

void vrzFca_deinit() {
    HBA_FreeLibrary();
    pFChbaTable.clear();
    NumFcaEntries = 0;
}

bool finish_delayed_load() {
    if (delayTime) {
        if (!delayTime->passed()) return false;
        delayTime.reset();
    }
    if (pFChbaTable.empty()) vrzFca_init_entries();
    return true;
}

std::vector<FCHBA_ADAPTER>& updateFcHbaTable() {
    for (auto& adapter : pFChbaTable) refresh(adapter);
    return pFChbaTable;
}
