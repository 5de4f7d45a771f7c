// The wire format of the management processor's health-log service.
#pragma once

#include <cstdint>

#include "common/processor/channel.h"

inline constexpr uint16_t kHealthLogService = 17;
inline constexpr size_t BLACKBOX_MAX_BLOB_SIZE = 962;

enum BB_MESSAGE_TYPE : int32_t {
    BB_BLACKBOX = 2,
    BB_CONTROL = 3,
};

enum BB_BLACKBOX_SUBTYPE : int32_t {
    BB_REGISTER = 1,
    BB_UNREGISTER = 2,
    BB_DETAILS = 3,
    BB_DESCRIPTOR = 4,
    BB_FILTER = 5,
    BB_LOG_BLOB = 6,
    BB_LOG_ARRAY = 7,
    BB_LOG_INSTANCE = 9,
    BB_LOG_STATIC = 11,
    BB_OS_ALLOCATE = 13,
};

enum BB_CONTROL_SUBTYPE : int32_t {
    BB_INFO_GET = 7,
    BB_STATUS_GET = 11,
    BB_SUPPORTED = 13,
};

struct bb_chif_req {
    pkt_hdr header;
    int32_t type;
    int32_t subtype;
    std::array<uint8_t, 992> message;  // one of the _MSG structures
};
static_assert(sizeof(bb_chif_req) == 1008);

struct bb_chif_resp {
    pkt_hdr header;
    int32_t rcode;
    std::array<uint8_t, 996> data;  // BB_RESPONSE_DATA or BB_CONTROL_RESPONSE
};
static_assert(sizeof(bb_chif_resp) == 1008);

struct BB_ALLOC_MSG {
    int32_t classs;
    char name[32];
};
static_assert(sizeof(BB_ALLOC_MSG) == 36);

struct BB_REGISTER_MSG {
    char name[32];
    uint32_t classs;
    uint32_t flags;
    uint32_t size;
    uint32_t count;
};
static_assert(sizeof(BB_REGISTER_MSG) == 48);

struct BB_UNREGISTER_MSG {
    int32_t handle;
};

enum BB_DETAIL_MODIFY_MASK : uint32_t { BB_MODIFY_CODE = 2 };

struct BB_DETAIL_MSG {
    int32_t handle;
    uint32_t modify_mask;
    uint32_t classs;
    uint32_t code;
    uint32_t flags;
};
static_assert(sizeof(BB_DETAIL_MSG) == 20);

struct BLACKBOX_DESCRIPTOR_RECORD {
    uint8_t flags;
    uint8_t classs;
    uint8_t code;
    uint8_t field;
    uint8_t severity_type;  // the data type in the upper half
    uint8_t format;
    uint8_t visibility;
    uint8_t rsvd;
    char desc[88];
};
static_assert(sizeof(BLACKBOX_DESCRIPTOR_RECORD) == 96);

enum BB_DESCRIBE_SELECTION : uint32_t {
    BB_SELECT_CLASS = 1,
    BB_SELECT_CODE = 2,
    BB_SELECT_FIELD = 3,
};

struct BB_DESCRIBE_MSG {
    int32_t handle;
    uint32_t selection;
    uint32_t size;
    BLACKBOX_DESCRIPTOR_RECORD record;
};
static_assert(sizeof(BB_DESCRIBE_MSG) == 108);

struct BB_FILTER_MSG {
    int32_t handle;
    int32_t type;
    uint32_t bytes;  // despite its name, the number of words
    uint32_t words[245];
};
static_assert(sizeof(BB_FILTER_MSG) == sizeof(bb_chif_req::message));

struct [[gnu::packed]] BB_LOG_MSG {
    int32_t handle;
    uint32_t size;
    uint32_t instance;
    uint32_t field;
    uint8_t data[BLACKBOX_MAX_BLOB_SIZE];
};
static_assert(sizeof(BB_LOG_MSG) == 978);

// The rest of a control message serves requests that the feeder does not make.
struct BB_CONTROL_MSG {
    int32_t parameter;
};

struct BB_RESPONSE_DATA {
    int32_t handle;
};

struct BB_INFO {
    uint32_t version;
    uint32_t sw_disable;
    uint32_t hw_disable;
    uint32_t dl_disable;
    uint32_t file_disable;
    uint32_t temp_hold;
    uint32_t option_bits;
    uint32_t zip_disable;
};

struct BB_CONTROL_RESPONSE {
    uint32_t bytes;  // the status word
    uint32_t parameter;
    uint32_t option;
    BB_INFO info;
};
static_assert(sizeof(BB_CONTROL_RESPONSE) == 44);

// Fills a zeroed text field, leaving room for the closing NUL.
template <size_t N>
void set_text(char (&field)[N], std::string_view text) {
    text.copy(field, N - 1);
}
