#include "bb/os_records.h"

#include "bb/debug_log.h"
#include "bb/log_record.h"
#include "bb/state.h"
#include "common/files.h"
#include "common/host/distro.h"
#include "common/host/ipc_files.h"
#include "common/text.h"

namespace {

// /tmp does not survive a reboot, and the clean-up at start leaves this name alone.
constexpr char kBootMarker[] = "/tmp/kivboot.marker";

}  // namespace

void read_usage(Lines lines) {
    const auto read = [&](int& value) {
        value = parse_int(word(lines.next_or_empty(), 1)).value_or(value);
    };
    for (const UsageLine& line : kUsageLines) read(bb_usage.*line.value);
    read(bb_usage.totalCPUs);
    bb_usage.totalCPUs = std::clamp(bb_usage.totalCPUs, 0, kMaxProcessors);
    for (int i = 0; i < bb_usage.totalCPUs; ++i) read(bb_usage.cpuUsed[i]);
    lines.skip(1);  // the count again
    for (int i = 0; i < bb_usage.totalCPUs; ++i) read(bb_usage.cpuUtil[i]);
}

void BB_LOG_OS_BOOT() {
    if (file_exists(kBootMarker)) return;
    LogRecord(BB_CODE_TOV_OS_BOOT);
    // Also after a failure: logged at some later start, the record would tell of a false boot.
    touch_file(kBootMarker);
}

void BB_LOG_OS_SHUTDOWN() {
    LogRecord(BB_CODE_TOV_OS_SHUTDOWN);
}

bool BB_LOG_OS_INFORMATION() {
    const distro_id_t os = getDistro();
    BB_TOV_OsInfoData record{BB_TOV_OsType_VMware, BB_TOV_OsVendor_VMware, 64, {}, 0};
    record.Version[0] = os.Version;
    record.Version[1] = os.SubVersion;
    record.Version[2] = os.BuildNumber;  // its low half; the version text has all of it
    record.ServicePack = os.ServicePack;
    const bool logged =
        _LogRecord(BB_CODE_TOV_OS_INFORMATION, Bytes::of(record), {os.Vendor, os.VersionString});
    LOG("LogRecord for OS::%s\n", logged ? "success" : "failed");
    return logged;
}

void get_usage_data() {
    if (file_exists(ipc::kUsage)) {
        if (auto text = read_file(ipc::kUsage)) {
            read_usage(Lines(std::move(*text)));
            remove_file(ipc::kUsage);
        } else {
            LOG("get_usage_data(): Failed opening file %s\n", ipc::kUsage);
        }
    }
    remove_file(ipc::kUsageFlag);
}

void BB_LOG_OS_USAGE() {
    BB_TOV_OsUsageData record{};
    record.ProcessCount = bb_usage.CartelCount;
    record.ThreadCount = bb_usage.WorldCount;
    record.LoadAverage[0] = bb_usage.loadAvg1;
    record.LoadAverage[1] = bb_usage.loadAvg5;
    record.LoadAverage[2] = bb_usage.loadAvg15;
    LogRecord(BB_CODE_TOV_OS_USAGE, Bytes::of(record));
}

void BB_LOG_MEMORY_USAGE() {
    BB_TOV_MemoryUsageData record{};
    record.PhysicalSize =
        int64_t{bb_usage.kernelMBytes} + bb_usage.nonKernelMBytes + bb_usage.cosMBytes;
    record.PhysicalFree = bb_usage.freeMBytes;
    record.KernelSize = bb_usage.kernelMBytes;
    record.NonKernelSize = bb_usage.nonKernelMBytes;
    LogRecord(BB_CODE_TOV_MEMORY_USAGE, Bytes::of(record));
}

void BB_LOG_PROCESSOR_USAGE() {
    std::vector<uint8_t> record;
    for (int i = 0; i < bb_usage.totalCPUs; ++i) {
        BB_TOV_ProcessorUsageData element{};
        element.PCPU_Used = bb_usage.cpuUsed[i];
        element.PCPU_Util = bb_usage.cpuUtil[i];
        append(record, Bytes::of(element));
    }
    // Above 120 processors the record does not fit a blob, and is refused.
    if (!record.empty()) LogRecord(BB_CODE_TOV_PROCESSOR_USAGE, record);
}
