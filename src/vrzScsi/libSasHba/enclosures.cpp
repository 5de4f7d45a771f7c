/*
 * Keeps a record for each enclosure of a controller and turns what it reports into slot verdicts
 * on drives. ProcessBox finds or creates the record, identifies the device and, where SES applies,
 * reads its configuration, status and additional status pages in that order; each listed drive
 * then gets its slot and carrier verdict. drop_lost_boxes and review_slot_verdicts judge by the
 * flags this leaves (present, slots_read, fresh), so they must run after the enclosures have been
 * read.
 */
#include "vrzScsi/libSasHba/enclosures.h"

#include <strings.h>

#include <cstdio>

#include "common/text.h"
#include "vrzScsi/libSasHba/discovery.h"
#include "vrzScsi/libSasHba/locations.h"

namespace {

enum SesElementStatus : uint8_t { kElementOk = 1, kElementNoncritical = 3 };

// These storage systems manage their own drives, and are not read through SES.
constexpr std::string_view kTargetManagedProducts[] = {"KTR4410sa", "KTR4420sa", "KTR4424sa",
                                                       "R7700 K5 SAS", "KTR 4450 SAS"};

// The enclosures of all controllers, as controller index and enclosure number.
constexpr size_t kMaxInstances = 128;
std::set<std::pair<uint32_t, uint32_t>> storage_boxes;

void BoxInsertInstance(uint32_t controller, uint32_t number) {
    if (storage_boxes.size() < kMaxInstances) {
        storage_boxes.emplace(controller, number);
    } else {
        std::fputs("zorsasd: Storage Box Array Full\n", stderr);
    }
}

void BoxRemoveInstance(uint32_t controller, uint32_t number) {
    if (storage_boxes.erase({controller, number}) == 0) {
        std::fputs("zorsasd:Error Deleting storbox entry\n", stderr);
    }
}

// Matches by prefix and case, so a product text that goes on after "KTR4410sa" still counts.
bool CheckTBMSupported(std::string_view product) {
    return std::any_of(std::begin(kTargetManagedProducts), std::end(kTargetManagedProducts),
                       [&](std::string_view start) { return product.starts_with(start); });
}

// The pointer is into a std::map, so it survives the insertion of other boxes, but not the removal
// of its own.
SAS_LL_BOX* FindBoxBySasAddress(SAS_LL_HBA& hba, SasAddress address) {
    for (auto& [number, box] : hba.boxes) {
        if (box.bSASAddress == address) return &box;
    }
    return nullptr;
}

// Gaps are not filled: with boxes 1 and 3 on a connector the next is 4, and the first is 1. Boxes
// without a connector name share the empty one and are counted together.
unsigned FindNextBoxNumber(const SAS_LL_HBA& hba, const std::string& connector) {
    unsigned highest = 0;
    for (const auto& [number, box] : hba.boxes) {
        if (strcasecmp(box.vrzSSboxHostConnector.c_str(), connector.c_str()) != 0) continue;
        highest = std::max(highest, box.vrzSSboxBoxOnConnector);
    }
    return highest + 1;
}

SAS_LL_BOX* NewBox(SAS_LL_HBA& hba, SasTarget target) {
    if (hba.boxes.size() >= kMaxBoxes) return nullptr;
    // The counter only goes up here, so a new box does not take the number of a dropped one, which
    // an old slot verdict may still name.
    const uint32_t number = ++hba.NextBoxIndex;
    SAS_LL_BOX box = {.vrzSSboxBusIndex = number, .bSASAddress = target.bDestinationSASAddress};

    const auto connector = connector_name(hba, target.bPhyIdentifier);
    // The first box on connector 1E becomes "Port 1E Box 1"; box number 3, if the first without a
    // connector, becomes "Index 3 Box 1".
    const std::string port = connector ? "Port " + *connector : format("Index %u", number);
    box.vrzSSboxHostConnector = connector.value_or("");
    box.vrzSSboxBoxOnConnector = FindNextBoxNumber(hba, box.vrzSSboxHostConnector);
    box.vrzSSboxLocationString = format("%s Box %u", port.c_str(), box.vrzSSboxBoxOnConnector);

    BoxInsertInstance(hba.Data.Index, number);
    return &(hba.boxes[number] = std::move(box));
}

void UpdateBoxModelRev(SAS_LL_BOX& box, const Identity& identity) {
    if (!identity.vendor.empty()) box.identity = identity;
}

// Nothing when the enclosure did not tell. One without a code for the slot has told that it has
// none.
std::optional<Authentication> slot_authentication(const SAS_LL_BOX& box, size_t element) {
    if (!box.vrzSSboxSupportsDriveAuthentication) return kAuthenticationNotSupported;
    const auto& codes = box.vrzSSboxArrayDeviceElementStatus;
    if (!codes) return std::nullopt;
    // Refused codes are held as an empty list, so every slot then ends here.
    if (element >= codes->size()) return kAuthenticationOther;
    const uint8_t code = (*codes)[element];
    if (code == kElementNoncritical) return kAuthenticationFailed;
    return code == kElementOk ? kAuthenticationPassed : kAuthenticationOther;
}

// Needs verdict.slot, which selects the bay to read. Firmware is kept only for a carrier that
// passed; if the read fails, the earlier firmware stays.
void CsmiGetExpndrAttchdBriskCarrierData(const SAS_HANDLE& handle, SasTarget enclosure,
                                         SlotVerdict& verdict) {
    CarrierVerdict& carrier = verdict.carrier;
    if (carrier.status != kAuthenticationPassed) {
        carrier.firmware = {};
    } else if (const Answer memory =
                   CsmiSasSspPassThru(handle, enclosure, read_carrier_in_bay(verdict.slot.PhyId))) {
        carrier.firmware = parse_carrier_firmware(*memory);
    }
}

void process_slot(SAS_LL_HBA& hba, SasTarget enclosure, const SAS_LL_BOX& box, const SlotPhy& phy) {
    // For box 2, slot 5 this is {0x10000002, 5}; the high bit keeps box numbers apart from
    // expander indexes.
    const POSITION position = {POSITION::kInEnclosure | box.vrzSSboxBusIndex, phy.slot};
    SAS_LL_PHYDRV* drive = FindPhyDrvBySasAddress(hba, phy.device.bSASAddress);
    if (drive != nullptr) drive->Position = position;
    if (drive == nullptr || !drive->present) {
        ProcessPhyDevice(hba, entity_behind(enclosure, phy.device), position);
        // Looked up again, since there may have been no record before. A device that is still no
        // drive gets no verdict.
        drive = FindPhyDrvBySasAddress(hba, phy.device.bSASAddress);
        if (drive == nullptr) return;
    }

    // Starting from the standing verdict keeps the last carrier status when the enclosure gives no
    // code. The slot source is then not marked as heard either.
    SlotVerdict verdict = drive->by_enclosure.value_or(SlotVerdict{});
    verdict.slot = position;
    verdict.fresh = true;
    if (const auto status = slot_authentication(box, phy.element)) {
        verdict.carrier.status = *status;
        hear(*drive, kSlotSource);
    }
    CsmiGetExpndrAttchdBriskCarrierData(hba.hHBA, enclosure, verdict);
    drive->by_enclosure = verdict;
}

void ProcessSes(SAS_LL_HBA& hba, SasTarget enclosure, SAS_LL_BOX& box) {
    const auto read = [&](SesPage page) {
        return CsmiSasSspPassThru(hba.hHBA, enclosure, receive_diagnostic_results(page));
    };
    const Answer configuration = read(kConfigurationPage);
    // Stands if the configuration page ends the reading here; otherwise the answer to the
    // additional status page replaces it.
    box.slots_refused = configuration.told_nothing();
    // Another page, or one cut short, is no answer: nothing changes.
    if (!configuration || !is_configuration_page(*configuration)) return;
    box.logical_id = parse_enclosure_identifier(*configuration);
    // Codes that are refused stay as they were, or are none; so do those of a page that does not
    // parse, which is no answer.
    auto& codes = box.vrzSSboxArrayDeviceElementStatus;
    const Answer status = read(kEnclosureStatusPage);
    if (status) {
        if (auto parsed = parse_slot_codes(*configuration, *status)) codes = std::move(parsed);
    } else if (!status.heard()) {
        // Silence forgets the codes, so that old ones are not taken for an answer from this poll.
        codes.reset();
    } else if (!codes) {
        codes.emplace();
    }
    const Answer slots = read(kAdditionalStatusPage);
    box.slots_refused = slots.told_nothing();
    // A page that does not parse places no drive, and ends no slot's verdict.
    const auto phys = slots ? parse_slot_phys(*slots) : std::nullopt;
    if (!phys) return;
    for (const SlotPhy& phy : *phys) process_slot(hba, enclosure, box, phy);
    // Set only after the slots were listed, because review_slot_verdicts then takes a drive's
    // absence from them as proof that it left.
    box.slots_read = true;
}

}  // namespace

void ProcessBox(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity, uint32_t host_expander) {
    const SasTarget target = target_of(entity);
    SAS_LL_BOX* box = FindBoxBySasAddress(hba, target.bDestinationSASAddress);
    if (box == nullptr) box = NewBox(hba, target);
    // Marked before it is read, since its slots may list it again, or an enclosure that lists it.
    if (box == nullptr || std::exchange(box->present, true)) return;
    box->lost = false;
    box->host_expander = host_expander;
    if (box->vrzSSboxSerialNumber.empty()) {
        box->vrzSSboxSerialNumber = cut(CsmiGetSerialNumber(hba.hHBA, target).value_or(""), 23);
    }

    const auto inquiry = CsmiGetIdentifyInfo(hba.hHBA, target);
    // A known enclosure that is silent keeps its identity, and its slots stay unread, so the
    // verdicts on its drives stand.
    if (!inquiry && !box->identity.vendor.empty()) return;
    if (!inquiry || inquiry->type != kEnclosureServices) {
        if (const auto report = CsmiSasSmpPassThru(hba.hHBA, target, smp_report_manufacturer())) {
            UpdateBoxModelRev(*box, parse_manufacturer(report->frame));
        }
        // Set only if the device answered as something other than enclosure services. It holds for
        // the whole controller: awaits_enclosure then stops drives behind expanders from waiting
        // for a slot.
        hba.survey.unread_enclosure |= inquiry.has_value();
        return;
    }

    UpdateBoxModelRev(*box, inquiry->identity);
    Identity& identity = box->identity;
    for (std::string* text : {&identity.vendor, &identity.product, &identity.revision}) {
        *text = RemoveTrailingBlanks(*text);
    }
    box->vrzSSboxTargetBasedManagement = CheckTBMSupported(identity.product);
    hba.survey.unread_enclosure |= box->vrzSSboxTargetBasedManagement;
    if (box->vrzSSboxTargetBasedManagement) return;
    // Must precede ProcessSes, where slot_authentication reports "not supported" without this
    // flag.
    box->vrzSSboxSupportsDriveAuthentication = inquiry->SCSupport;
    ProcessSes(hba, target, *box);
}

void drop_lost_boxes(SAS_LL_HBA& hba) {
    // Unless every expander was read, not finding a box proves nothing.
    if (!hba.survey.expanders_read) return;
    for (auto entry = hba.boxes.begin(); entry != hba.boxes.end();) {
        SAS_LL_BOX& box = entry->second;
        const bool there = box.present || hba.survey.attached.contains(box.bSASAddress);
        // A storage system missing for the first time has lost unset, so it is kept and marked;
        // missing again, it is dropped. Being found or merely attached clears the mark.
        if (there || (box.vrzSSboxTargetBasedManagement && !box.lost)) {
            box.lost = !there;
            ++entry;
        } else {
            BoxRemoveInstance(hba.Data.Index, entry->first);
            // erase returns the next entry, so the loop must not advance again.
            entry = hba.boxes.erase(entry);
        }
    }
}

void review_slot_verdicts(SAS_LL_HBA& hba) {
    for (auto& [index, drive] : hba.drives) {
        // A drive that did not answer keeps its verdict, and a fresh verdict needs no second look.
        if (!drive.present || !drive.by_enclosure || drive.by_enclosure->fresh) continue;
        const auto box = hba.boxes.find(drive.by_enclosure->slot.enclosure());
        if (box == hba.boxes.end()) {
            // Only a drive in one of the controller's own bays has a carrier that it can reach.
            if (drive.by_controller.status != kAuthenticationOther) drive.by_enclosure.reset();
        } else if (box->second.slots_read) {
            // The enclosure listed its slots without this drive, so it has left.
            drive.by_enclosure.reset();
        } else {
            // Puts the drive back in its last slot, so that UpdatePhyDrvLocationInfo names the
            // enclosure and bay even if the drive was found elsewhere, such as on an expander's
            // phy.
            drive.Position = drive.by_enclosure->slot;
        }
    }
}
