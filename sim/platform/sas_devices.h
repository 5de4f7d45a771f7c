// The drives, tapes, expanders and enclosures of devices/sas.json, as they answer on the wire.
#pragma once

#include <optional>

#include "sim/support/devices.h"
#include "sim/support/wire.h"

namespace sim::sas {

using Answer = std::optional<Wire>;  // nothing: the command is rejected

// Whether a list of a controller or a device names the request.
bool is_listed(const Json& owner, const char* list, const char* request);
// The "failing" list: requests that are refused.
bool is_failing(const Json& owner, const char* request);
// The "unanswered" list of a device: commands that get no answer, as if it were mute.
bool ignores_scsi(const Json& device, const Wire& cdb);
bool ignores_ata(const Json& device, const Wire& fis);
bool ignores_smp(const Json& device, const Wire& request);

// What the device's "sense" object gives the command instead of its answer: the name of a SCSI
// condition, or of an ATA error. Empty when it names none.
std::string sense_for_scsi(const Json& device, const Wire& cdb);
std::string sense_for_ata(const Json& device, const Wire& fis);
// Whether a sense that a drive reports once, such as a unit attention, is still owed for the
// command: a drive owes it for each command whose `sense` names it, the first time that it is given
// that command after the server was laid out, and answers that command from then on.
bool owes_once(const Json& device, const Wire& cdb, const std::string& sense);

// What a phy or slot holds, given its entry in a list; null when it is empty or the device is out.
const Json* attached(const Json& all_devices, const Json& name);

uint64_t address_of(const Json& device);
// As an IDENTIFY frame has them.
uint8_t type_of(const Json& device);
uint8_t protocols_of(const Json& device);
Wire carrier_memory(const Json& drive);

Answer answer_scsi(const Json& all_devices, const Json& device, const Wire& cdb);
Answer answer_ata(const Json& device, const Wire& fis);
Answer answer_smp(const Json& all_devices, const Json& device, const Wire& request);

}  // namespace sim::sas
