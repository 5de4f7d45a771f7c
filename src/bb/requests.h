// The requests of the health-log service, over a channel device that the feeder keeps.
//
// A request returns 0, the processor's result code, or kExchangeFailed. Anything but 0 also closes
// the device and marks a reset (bb/state.h). When no device is free, a request takes 30 seconds
// to fail.
#pragma once

#include <span>

#include "bb/messages.h"

inline constexpr int kExchangeFailed = -1;
inline constexpr int kInvalidHandle = 5;
inline constexpr int kLogDisabled = 9;

// In the status word.
inline constexpr uint32_t kLogCleared = 1U << 15;

// Returns the class number, which takes the place of the result code, or kExchangeFailed.
int bb_class_allocate(std::string_view name);

// Both set `handle` only on success.
int bb_register(std::string_view name, uint32_t cls, uint32_t flags, uint32_t size, int& handle);
int bb_register_array(std::string_view name, uint32_t cls, uint32_t flags, uint32_t size,
                      uint32_t count, int& handle);
int bb_unregister(int handle);

int bb_descriptor_class(int handle, const BLACKBOX_DESCRIPTOR_RECORD& record);
int bb_descriptor_code(int handle, const BLACKBOX_DESCRIPTOR_RECORD& record);
int bb_descriptor_field(int handle, const BLACKBOX_DESCRIPTOR_RECORD& record);
int bb_filter(int handle, std::span<const uint32_t> words);

// The code of the records that follow on that handle.
int bb_code_set(int handle, uint32_t code);
// Each sends at most BLACKBOX_MAX_BLOB_SIZE bytes.
int bb_log(int handle, Bytes data);
int bb_log_array(int handle, Bytes data);
int bb_log_instance(int handle, uint32_t instance, Bytes data);
int bb_log_static(int handle, Bytes data);

// The status word; 0 when the request failed.
uint32_t bb_status(int handle);
int bb_supported();
// kLogDisabled when the log is switched off, in software or in hardware.
int bb_disabled();
