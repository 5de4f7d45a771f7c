// Requests to a controller's driver. Each gives nothing when the driver, the controller or the
// device behind it fails, and nothing is logged: to a caller, a failure is the absence of data.
#pragma once

#include <optional>
#include <vector>

#include "common/files.h"
#include "vrzScsi/libSasHba/commands.h"
#include "vrzScsi/libSasHba/csmi.h"
#include "vrzScsi/libSasHba/outcome.h"

// A value, or its absence. A clean refusal ("not supported": the driver does not serve the request,
// the device's CHECK CONDITION says ILLEGAL REQUEST, its ATA abort comes alone, or the expander
// does not know the SMP function) is an answer that there is nothing to tell, and so is the
// controller's word that there is no such thing. A request that the driver fails, that does not
// reach the device, or that the device fails, got no answer at all.
template <class T>
struct Reply : std::optional<T> {
    using std::optional<T>::optional;
    Outcome outcome = Outcome::unanswered;  // of a reply without a value

    static Reply without(Outcome outcome) {
        Reply reply;
        reply.outcome = outcome;
        return reply;
    }
    bool refused() const { return !this->has_value() && outcome == Outcome::refused; }
    bool none() const { return !this->has_value() && outcome == Outcome::none; }
    bool heard() const { return this->has_value() || refused() || none(); }
    // Heard, but with nothing in it.
    bool told_nothing() const { return !this->has_value() && heard(); }
    // The same absence, of another kind of value.
    template <class Other>
    Reply<Other> failure() const {
        return Reply<Other>::without(outcome);
    }
};

// Controllers share their driver's node, so every request names one by its IOC number.
struct SAS_HANDLE {
    Device LxHandle;
    uint32_t iocNum = 0;
};

// The controller at a position of the enumeration: first those that /proc/mpt lists, then those of
// the second driver. Nothing when it does not answer.
std::optional<SAS_HANDLE> OpenSasHandle(size_t position);
// Whether either driver's node is there. Without one, the SCSI and SAS functions on the bus belong
// to other drivers, and none of them is a controller that could answer.
bool SasNodeExists();

std::optional<CSMI_SAS_CNTLR_CONFIG> CsmiSasGetControllerConfig(const SAS_HANDLE& handle);
Reply<CSMI_SAS_CNTLR_STATUS> CsmiSasGetControllerStatus(const SAS_HANDLE& handle);
Reply<CSMI_SAS_PHY_INFO> CsmiSasGetPhyInfo(const SAS_HANDLE& handle);
std::optional<CSMI_SAS_CONNECTOR_INFO> CsmiSasGetConnectorInfo(const SAS_HANDLE& handle);

// A controller may refuse the request: it then keeps no RAID sets, or will not tell.
struct RaidInfoAnswer {
    bool answered = false;
    std::optional<CSMI_SAS_RAID_INFO> info;  // unless refused
};
RaidInfoAnswer CsmiSasGetRaidInfo(const SAS_HANDLE& handle);

struct RaidSet {
    std::vector<CSMI_SAS_RAID_DRIVES> drives;  // at most `max_drives`
    bool whole;                                // the set has no more
};
// `none` when no set has that number.
Reply<RaidSet> CsmiSasGetRaidConfig(const SAS_HANDLE& handle, uint32_t set, uint32_t max_drives);

Reply<ScsiAddress> CsmiSasGetScsiAddress(const SAS_HANDLE& handle, SasAddress device);
// One identifier for a drive, several for a RAID set; nothing when the request fails.
Reply<std::vector<CSMI_SAS_LOCATION_IDENTIFIER>> CsmiSasGetLocation(const SAS_HANDLE& handle,
                                                                    ScsiAddress address);
std::optional<int> scsi_host_number(const SAS_HANDLE& handle);

using Answer = Reply<std::vector<uint8_t>>;

// A carrier that is not there where the controller has no such device.
Reply<CSMI_SAS_BRISK_CARRIER_INFO> CsmiSasGetBriskCarrierInfo(const SAS_HANDLE& handle,
                                                              uint8_t i2c_handle);
// The first bytes of a drive carrier's memory.
Answer CsmiSasReadI2C(const SAS_HANDLE& handle, uint8_t i2c_handle, uint16_t length);

// The data is as long as the command asked for, zero-filled where the device sent less.
Answer CsmiSasSspPassThru(const SAS_HANDLE& handle, SasTarget target, const Command& command);
Answer CsmiSasStpPassThru(const SAS_HANDLE& handle, SasTarget target, const Command& command);

struct SmpResponse {
    std::vector<uint8_t> frame;
    uint32_t uResponseBytes;  // as the driver counts them
};
Reply<SmpResponse> CsmiSasSmpPassThru(const SAS_HANDLE& handle, SasTarget target, Bytes request);

// The device on the far side of a phy.
inline SasTarget target_of(const CSMI_SAS_PHY_ENTITY& entity) {
    return {.bPhyIdentifier = entity.Identify.bPhyIdentifier,
            .bPortIdentifier = entity.bPortIdentifier,
            .bDestinationSASAddress = entity.Attached.bSASAddress};
}

// The two questions that every kind of end device is asked.
std::optional<Inquiry> CsmiGetIdentifyInfo(const SAS_HANDLE& handle, SasTarget target);
std::optional<std::string> CsmiGetSerialNumber(const SAS_HANDLE& handle, SasTarget target);
