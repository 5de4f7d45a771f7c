#include "bb/log_record.h"

#include "bb/catalogue.h"
#include "bb/debug_log.h"
#include "bb/requests.h"
#include "bb/state.h"

namespace {

constexpr char kName[] = "TOV";
constexpr uint32_t kProcessorUsageFeederFlags = 0x4000000;

bool has_registered = false;
bool s_DescriptorsUploaded = false;
bool Zel_RESET = false;

// Allocates the class and registers the feeders, as far as that has not been done.
bool _BB_INIT() {
    auto& [tov_class, main_feeder, processor_usage_feeder] = bb_registration;
    if (tov_class == kNoClass) tov_class = bb_class_allocate(kName);
    if (tov_class == kNoClass) {
        LOG("BB_INIT: Can't allocate TOV class\n");
        return false;
    }
    if (main_feeder == kNoHandle) {
        const int result = bb_register(kName, tov_class, 0, BLACKBOX_MAX_BLOB_SIZE, main_feeder);
        if (result != 0) {
            LOG("BB_INIT:  RegisterBlackboxFeeder failed (%d)\n", result);
            return false;
        }
        has_registered = true;
    }
    if (processor_usage_feeder == kNoHandle) {
        const int count = bb_usage.totalCPUs > 0 ? bb_usage.totalCPUs : kMaxProcessors;
        const int result =
            bb_register_array(kName, tov_class, kProcessorUsageFeederFlags,
                              sizeof(BB_TOV_ProcessorUsageData), count, processor_usage_feeder);
        if (result != 0) {
            LOG("BB_INIT: InitFeeders: RegisterBlackboxArrayFeeder failed (%d)\n", result);
            return false;
        }
    }
    return true;
}

int handle_for(uint8_t code) {
    return code == BB_CODE_TOV_PROCESSOR_USAGE ? bb_registration.processor_usage_feeder
                                               : bb_registration.main_feeder;
}

// A refused handle has been forgotten by the time the request returns, so _BB_INIT makes a new one.
int send_descriptor(decltype(bb_descriptor_code) request, BLACKBOX_DESCRIPTOR_RECORD record) {
    const auto send = [&] {
        record.classs = static_cast<uint8_t>(bb_registration.tov_class);
        return request(handle_for(record.code), record);
    };
    const int result = send();
    return result == kInvalidHandle && _BB_INIT() ? send() : result;
}

bool UploadCodeDescriptor(const CatalogueEntry& entry) {
    const int result = send_descriptor(bb_descriptor_code, code_descriptor(entry));
    if (result != 0) LOG("UploadCodeDescriptor: bb_descriptor_code failed (%d)\n", result);
    return result == 0;
}

bool UploadFieldDescriptors(const CatalogueEntry& entry) {
    for (size_t field = 0; field < entry.fields.size(); ++field) {
        const int result = send_descriptor(bb_descriptor_field, field_descriptor(entry, field));
        if (result != 0) {
            LOG("UploadFieldDescriptor: bb_descriptor_field failed (%d)\n", result);
            return false;
        }
    }
    return true;
}

bool UploadDescriptors() {
    if (s_DescriptorsUploaded && !Zel_RESET) return true;
    for (const CatalogueEntry& entry : bb_catalogue()) {
        if (!UploadCodeDescriptor(entry)) {
            LOG("UploadDescriptors::UploadCodeDescriptor failed::%s\n", entry.code_name);
            return false;
        }
        if (!UploadFieldDescriptors(entry)) {
            LOG("UploadDescriptors::UploadFieldDescriptors failed::%s\n", entry.code_name);
            return false;
        }
    }
    s_DescriptorsUploaded = true;
    if (Zel_RESET) LOG("ZEL_RESET = FALSE\n");
    Zel_RESET = false;
    return true;
}

// The fixed part, then each string with its NUL, then an empty string to end the list.
std::vector<uint8_t> make_blob(Bytes data, std::initializer_list<std::string_view> strings) {
    std::vector<uint8_t> blob(data.begin(), data.end());
    for (const std::string_view text : strings) {
        append(blob, Bytes(text).text());  // a NUL inside would shift the fields after it
        blob.push_back(0);
    }
    if (!std::empty(strings)) blob.push_back(0);
    return blob;
}

bool set_code(BB_TOV_Codes code) {
    int result = bb_code_set(handle_for(code), code);
    if (result == kInvalidHandle) {
        LOG("LogRecord: Invalid handle, code = %d; calling BB_INIT\n", code);
        if (!_BB_INIT()) return false;
        result = bb_code_set(handle_for(code), code);
    }
    if (result != 0) LOG("LogRecord: SetBlackboxFeederCode failed (%d)\n", result);
    return result == 0;
}

}  // namespace

bool LogRecord(BB_TOV_Codes code, Bytes data, std::initializer_list<std::string_view> strings) {
    LOG("LogRecord: code: %d\n", code);
    return _LogRecord(code, data, strings);
}

bool _LogRecord(BB_TOV_Codes code, Bytes data, std::initializer_list<std::string_view> strings) {
    if (data.size() > BLACKBOX_MAX_BLOB_SIZE) {
        LOG("LogRecord: DataSize exceeds BLACKBOX_MAX_BLOB_SIZE (%zu > %zu)\n", data.size(),
            BLACKBOX_MAX_BLOB_SIZE);
        return false;
    }
    if (!_BB_INIT() || !UploadDescriptors()) return false;

    const std::vector<uint8_t> blob = make_blob(data, strings);
    if (blob.size() > BLACKBOX_MAX_BLOB_SIZE) {
        LOG("LogRecord: Strings cause data to exceed BLACKBOX_MAX_BLOB_SIZE\n");
        return false;
    }
    if (!set_code(code)) return false;

    const auto send = code == BB_CODE_TOV_PROCESSOR_USAGE ? bb_log_array : bb_log;
    if (const int result = send(handle_for(code), blob); result != 0) {
        LOG("LogRecord: LogBlackboxData failed (%d)\n", result);
        return false;
    }
    LOG("LogRecord: Logged record for code %d\n", code);
    return true;
}

void setZelReset() {
    Zel_RESET = true;
}

bool bb_has_registered() {
    return has_registered;
}

void _BB_SHUTDOWN() {
    if (bb_registration.main_feeder == kNoHandle) return;
    bb_unregister(bb_registration.main_feeder);
    bb_unregister(bb_registration.processor_usage_feeder);
}
