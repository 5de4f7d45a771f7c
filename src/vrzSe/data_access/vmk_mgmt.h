// What is used of the platform's kernel-management library, libvmkmgmt. A driver offers a named
// interface whose numbered callbacks run in the kernel. Each function returns 0 on success.
#pragma once

#include <cstdint>

enum vmk_MgmtCallbackLocation : int32_t { kMgmtInKernel = 1, kMgmtInUser = 2 };
enum vmk_MgmtParmType : int32_t { kMgmtIn = 0, kMgmtOut = 1, kMgmtInOut = 2 };

struct vmk_MgmtCallbackInfo {
    vmk_MgmtCallbackLocation location;
    void (*callback)();  // null for one in the kernel
    bool synchronous;
    uint8_t numParms;
    uint32_t parmSizes[4];
    vmk_MgmtParmType parmTypes[4];
    uint64_t callbackId;
};

struct vmk_MgmtApiSignature {
    uint32_t version;
    char name[32];
    char vendor[32];
    int32_t numCallbacks;
    const vmk_MgmtCallbackInfo* callbacks;
};

using vmk_MgmtUserHandle = struct vmk_MgmtUser*;

extern "C" {
int vmk_MgmtUserInit(const vmk_MgmtApiSignature* signature, uint64_t cookie,
                     vmk_MgmtUserHandle* handle);
// Followed by one pointer for each parameter.
int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, uint64_t instance, uint32_t callback,
                                  uint32_t parameters, ...);
int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle);
}
