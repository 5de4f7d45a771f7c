// The part of the platform's NIC management library, libnicmgmt.so.0, that is used here. The
// layouts are our own declaration: check them against the platform's before building for a host.
#pragma once

#include <cstdint>

enum NicMgmtCommand : int {
    NICMGMT_GET_PROPERTIES = 1,
    NICMGMT_GET_STATS = 6,
    NICMGMT_GET_DRIVER_INFO = 10,
};

// The caller gives the room that it has; a call that finds too little fails, and says how much.
struct NicMgmtList {
    struct Entry {
        char text[64];
    };
    uint32_t numFilled;
    Entry* entries;
};

struct NicMgmtProperties {
    char linkStatus[256];
    char duplexSetting[256];
    char macAddress[256];
    int64_t linkSpeed;
    NicMgmtList supportedPortsInfo;
    NicMgmtList advLinkModesInfo;
    NicMgmtList wakeOnOptionsInfo;
};
static_assert(sizeof(NicMgmtProperties) == 776 + 6 * sizeof(void*));

struct NicMgmtDriverInfo {
    char driverName[128];
    char fwVersion[128];
    char version[128];
};
static_assert(sizeof(NicMgmtDriverInfo) == 384);

struct NicMgmtStats {
    uint64_t packetsRx;
    uint64_t packetsTx;
    uint64_t bytesRx;
    uint64_t bytesTx;
    uint64_t droppedRx;
    uint64_t droppedTx;
    uint64_t multicastPktsRx;
    uint64_t broadcastPktsRx;
    uint64_t multicastPktsTx;
    uint64_t broadcastPktsTx;
    uint64_t errorsRx;
    uint64_t rxLengthErrors;
    uint64_t rxCrcErrors;
    uint64_t rxFrameErrors;
    uint64_t errorsTx;
    uint64_t txCarrierErrors;
};
static_assert(sizeof(NicMgmtStats) == 128);

// Returns 0 on success.
extern "C" int NicMgmtCall(NicMgmtCommand command, const char* name, void* record);
