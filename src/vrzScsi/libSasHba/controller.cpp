/*
 * Talks to the SAS controllers through the ioctl interface of their drivers and turns the returned
 * buffers into typed replies. OpenSasHandle comes first, since the requests need its open node and
 * controller number. Requests of fixed size go through ask, those with a variable tail straight to
 * SasDeviceIoControl, and both end in exchange, which makes the call. Success is judged in layers:
 * the ioctl itself, then the return code in the header, and for pass-through commands also the
 * status of the transport or device. Most wrappers hand the kind of failure on to their caller,
 * while those that return a plain optional drop it.
 */
#include "vrzScsi/libSasHba/controller.h"

#include <fcntl.h>

#include "common/hardware/scsi_info.h"
#include "common/text.h"

namespace {

// The order counts: OpenSasHandle uses the first node for the controllers listed under /proc/mpt
// and the second for the positions after them.
constexpr const char* mpt_devname[] = {"/dev/mptctl_sas", "/dev/mpt2ctl"};
constexpr uint32_t kTimeoutSeconds = 60;
constexpr uint32_t kSspRead = 0x01;
constexpr uint32_t kStpReadPio = 0x11;
// The drivers count a first data byte and its padding as part of a pass-through's fixed fields.
constexpr size_t kPassThruSlack = 4;

// Sends the header, `request` and `room` zero bytes. Returns all that comes back, header first,
// whatever its return code; nothing when the driver failed the request.
Answer exchange(const SAS_HANDLE& handle, CsmiCode code, Bytes request, size_t room) {
    // Length covers what follows the header and not the header itself, so the buffer is larger
    // than Length by the size of the header.
    const IOCTL_HEADER header = {.IOControllerNumber = handle.iocNum,
                                 .Length = static_cast<uint32_t>(request.size() + room),
                                 .Timeout = kTimeoutSeconds};
    std::vector<uint8_t> buffer(sizeof header + header.Length);
    Bytes::of(header).copy_to(buffer.data(), sizeof header);
    request.copy_to(buffer.data() + sizeof header, request.size());
    // The driver writes its answer over the request in the same buffer, so `room` must already
    // allow for the longest answer wanted.
    if (platform::ioctl(handle.LxHandle.fd(), code, buffer.data()) != 0) return std::nullopt;
    return buffer;
}

// What follows the header of an answer with return code 0.
Answer SasDeviceIoControl(const SAS_HANDLE& handle, CsmiCode code, Bytes request, size_t room = 0) {
    Answer buffer = exchange(handle, code, request, room);
    if (!buffer) return std::nullopt;
    // What a return code means depends on the request, so the code is passed along with it.
    const Outcome outcome = csmi_outcome(code, Bytes(*buffer).as<IOCTL_HEADER>().ReturnCode);
    if (outcome != Outcome::answered) return Answer::without(outcome);
    // With the header gone, offset 0 is the start of the record, and callers can use sizeof
    // request as the offset of a variable tail.
    buffer->erase(buffer->begin(), buffer->begin() + sizeof(IOCTL_HEADER));
    return buffer;
}

// For requests whose answer has the same fixed layout as the question. No extra room is sent, and
// the default request is all zeros. A failure is converted to the record's own reply type with its
// kind kept.
template <class Record>
Reply<Record> ask(const SAS_HANDLE& handle, CsmiCode code, const Record& request = {}) {
    const Answer answer = SasDeviceIoControl(handle, code, Bytes::of(request));
    if (!answer) return answer.failure<Record>();
    return Bytes(*answer).as<Record>();
}

// As many of the `count` records as the bytes hold.
template <class Record>
std::vector<Record> records(Bytes bytes, size_t count) {
    // The count comes from the driver and may exceed what was sent back. Taking the smaller number
    // keeps the copy inside the bytes, and a partial record at the end is left out.
    std::vector<Record> all(std::min(count, bytes.size() / sizeof(Record)));
    bytes.copy_to(all.data(), all.size() * sizeof(Record));
    return all;
}

std::vector<uint8_t> copy_of(Bytes bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace

// Positions run across both drivers. With ioc0 and ioc2 listed, positions 0 and 1 open the first
// node as controllers 0 and 2, and position 2 opens the second node as controller 0.
std::optional<SAS_HANDLE> OpenSasHandle(size_t position) {
    std::vector<std::string> listed = list_directory("/proc/mpt");
    // The directory holds other entries too, and counting them would shift the positions of the
    // second driver's controllers.
    std::erase_if(listed, [](const std::string& name) { return !name.starts_with("ioc"); });

    const bool first_driver = position < listed.size();
    SAS_HANDLE handle = {open_device(mpt_devname[first_driver ? 0 : 1], O_RDONLY)};
    // The number is taken from the name because the listed numbers may have gaps. The second
    // driver has no such listing, so its controllers are simply numbered from 0.
    handle.iocNum = first_driver ? parse_int(after(listed[position], "ioc")).value_or(0)
                                 : position - listed.size();
    // One node serves several controllers, so opening it does not show that this one exists. The
    // controller has to answer a request as well.
    if (!handle.LxHandle || !CsmiSasGetControllerConfig(handle)) return std::nullopt;
    return handle;
}

// Looks only for the nodes and opens nothing, so true does not mean that a controller answers.
bool SasNodeExists() {
    return std::any_of(std::begin(mpt_devname), std::end(mpt_devname), file_exists);
}

std::optional<CSMI_SAS_CNTLR_CONFIG> CsmiSasGetControllerConfig(const SAS_HANDLE& handle) {
    return ask<CSMI_SAS_CNTLR_CONFIG>(handle, kCsmiGetControllerConfig);
}

Reply<CSMI_SAS_CNTLR_STATUS> CsmiSasGetControllerStatus(const SAS_HANDLE& handle) {
    return ask<CSMI_SAS_CNTLR_STATUS>(handle, kCsmiGetControllerStatus);
}

Reply<CSMI_SAS_PHY_INFO> CsmiSasGetPhyInfo(const SAS_HANDLE& handle) {
    return ask<CSMI_SAS_PHY_INFO>(handle, kCsmiGetPhyInfo);
}

std::optional<CSMI_SAS_CONNECTOR_INFO> CsmiSasGetConnectorInfo(const SAS_HANDLE& handle) {
    return ask<CSMI_SAS_CONNECTOR_INFO>(handle, kCsmiGetConnectorInfo);
}

RaidInfoAnswer CsmiSasGetRaidInfo(const SAS_HANDLE& handle) {
    const auto answer = ask<CSMI_SAS_RAID_INFO>(handle, kCsmiGetRaidInfo);
    // Without a record, `answered` still separates a controller that was heard from one that was
    // not.
    if (!answer) return {.answered = answer.heard()};
    return {true, *answer};
}

Reply<RaidSet> CsmiSasGetRaidConfig(const SAS_HANDLE& handle, uint32_t set, uint32_t max_drives) {
    const CSMI_SAS_RAID_CONFIG request = {.uRaidSetIndex = set};
    // The answer counts its drives in one byte, so more room could never be used.
    const size_t room = std::min<uint32_t>(max_drives, UINT8_MAX) * sizeof(CSMI_SAS_RAID_DRIVES);
    const Answer answer = SasDeviceIoControl(handle, kCsmiGetRaidConfig, Bytes::of(request), room);
    if (!answer) return answer.failure<RaidSet>();
    const Bytes bytes(*answer);
    const auto config = bytes.as<CSMI_SAS_RAID_CONFIG>();
    // An answer about another set is dropped, so its drives cannot be credited to the requested
    // one.
    if (config.uRaidSetIndex != set) return std::nullopt;
    // The second value tells whether the list is complete. With max_drives 4 and a reported count
    // of 6, four records come back with false, and the caller can ask again with more room.
    return RaidSet{records<CSMI_SAS_RAID_DRIVES>(bytes.sub(sizeof request), config.bDriveCount),
                   config.bDriveCount <= max_drives};
}

Reply<ScsiAddress> CsmiSasGetScsiAddress(const SAS_HANDLE& handle, SasAddress device) {
    const auto answer = ask(handle, kCsmiGetScsiAddress, CSMI_SAS_GET_SCSI_ADDRESS{device});
    if (!answer) return answer.failure<ScsiAddress>();
    return answer->address;
}

Reply<std::vector<CSMI_SAS_LOCATION_IDENTIFIER>> CsmiSasGetLocation(const SAS_HANDLE& handle,
                                                                    ScsiAddress address) {
    using Identifier = CSMI_SAS_LOCATION_IDENTIFIER;
    // The driver is told the size of one identifier, and the room allows kMaxLocations of them.
    // The count in the answer is limited by records to what fits.
    const CSMI_SAS_GET_LOCATION request = {.address = address,
                                           .bLengthOfLocationIdentifier = sizeof(Identifier)};
    const Answer answer = SasDeviceIoControl(handle, kCsmiGetLocation, Bytes::of(request),
                                             kMaxLocations * sizeof(Identifier));
    if (!answer) return answer.failure<std::vector<Identifier>>();
    const Bytes bytes(*answer);
    return records<Identifier>(bytes.sub(sizeof request),
                               bytes.as<CSMI_SAS_GET_LOCATION>().bNumberOfLocationIdentifiers);
}

std::optional<int> scsi_host_number(const SAS_HANDLE& handle) {
    // This request has the MPT driver's own header with the controller number in it, not the CSMI
    // one, and therefore bypasses exchange.
    qv_host_info_t info = {.hdr = {.iocnum = handle.iocNum}};
    if (platform::ioctl(handle.LxHandle.fd(), kMptGetHostInfo, &info) != 0) return std::nullopt;
    return info.host_no;
}

Reply<CSMI_SAS_BRISK_CARRIER_INFO> CsmiSasGetBriskCarrierInfo(const SAS_HANDLE& handle,
                                                              uint8_t i2c_handle) {
    const CSMI_SAS_BRISK_CARRIER_INFO request = {i2c_handle};
    const auto answer = ask(handle, kCsmiGetBriskCarrierInfo, request);
    // An outcome of none is turned into a successful reply: the request record, which has the
    // handle set and zeros elsewhere. Other failures pass through unchanged.
    return answer.none() ? request : answer;
}

Answer CsmiSasReadI2C(const SAS_HANDLE& handle, uint8_t i2c_handle, uint16_t length) {
    const CSMI_SAS_I2C_TRANSFER request = {.bI2cDeviceHandle = i2c_handle,
                                           .uTransferLength = length};
    const auto answer = ask(handle, kCsmiReadI2C, request);
    if (!answer) return std::nullopt;
    // The transfer record has a buffer of fixed size, and only the part asked for is returned.
    return copy_of(Bytes(answer->bDataBuffer).sub(0, length));
}

Answer CsmiSasSspPassThru(const SAS_HANDLE& handle, SasTarget target, const Command& command) {
    CSMI_SAS_SSP_PASSTHRU request = {
        .target = target, .uFlags = kSspRead, .uDataLength = command.data_length};
    // The CDB length is the number of bytes actually copied, so it cannot exceed the field.
    request.bCDBLength = Bytes(command.bytes).copy_to(request.bCDB.data(), request.bCDB.size());
    const Answer answer = SasDeviceIoControl(handle, kCsmiSspPassThru, Bytes::of(request),
                                             kPassThruSlack + command.data_length);
    if (!answer) return answer.failure<std::vector<uint8_t>>();
    const auto status = Bytes(*answer).as<CSMI_SAS_SSP_PASSTHRU>();
    // The return code checked so far covers only the delivery of the request. The status inside
    // the answer tells how the command itself ended.
    const Outcome outcome = ssp_outcome(status);
    if (outcome != Outcome::answered) return Answer::without(outcome);
    // A command that completed with sense data sent what the response counts, and no more.
    const size_t sent = status.bStatus == kScsiGood ? command.data_length : status.uDataBytes;
    // The result always has the full requested length, with zeros behind what was sent. If 255
    // bytes were asked for and 36 arrived with sense data, 219 zeros follow, and parsers can still
    // read at their fixed offsets. The smaller of the two lengths is copied, so a larger reported
    // count cannot overrun the buffer.
    std::vector<uint8_t> data(command.data_length);
    Bytes(*answer)
        .sub(sizeof request, std::min<size_t>(sent, data.size()))
        .copy_to(data.data(), data.size());
    return data;
}

Answer CsmiSasStpPassThru(const SAS_HANDLE& handle, SasTarget target, const Command& command) {
    CSMI_SAS_STP_PASSTHRU request = {
        .target = target, .uFlags = kStpReadPio, .uDataLength = command.data_length};
    // The FIS field has a fixed size and no length of its own; bytes that the command does not
    // fill stay zero.
    Bytes(command.bytes).copy_to(request.bCommandFIS.data(), request.bCommandFIS.size());
    const Answer answer = SasDeviceIoControl(handle, kCsmiStpPassThru, Bytes::of(request),
                                             kPassThruSlack + command.data_length);
    if (!answer) return answer.failure<std::vector<uint8_t>>();
    const Outcome outcome = stp_outcome(Bytes(*answer).as<CSMI_SAS_STP_PASSTHRU>());
    if (outcome != Outcome::answered) return Answer::without(outcome);
    // Unlike the SSP path, no count of received bytes is consulted here: the data is cut to the
    // requested length.
    return copy_of(Bytes(*answer).sub(sizeof request, command.data_length));
}

Reply<SmpResponse> CsmiSasSmpPassThru(const SAS_HANDLE& handle, SasTarget target, Bytes request) {
    CSMI_SAS_SMP_PASSTHRU buffer = {.target = target};
    // The request sits in a fixed field, so its true length has to be given separately.
    buffer.uRequestLength = request.copy_to(buffer.Request.data(), buffer.Request.size());
    const auto answer = ask(handle, kCsmiSmpPassThru, buffer);
    if (!answer) return answer.failure<SmpResponse>();
    const Outcome outcome = smp_outcome(*answer);
    if (outcome == Outcome::none) return SmpResponse{};  // a vacant phy: nothing is there
    if (outcome != Outcome::answered) return Reply<SmpResponse>::without(outcome);
    // The whole response field is copied, and uResponseBytes goes with it to tell how much of it
    // was received.
    return SmpResponse{copy_of(answer->Response), answer->uResponseBytes};
}

// A failure of any kind becomes nothing, so a caller that must tell a silent device from a refusal
// has to use CsmiSasSspPassThru itself.
std::optional<Inquiry> CsmiGetIdentifyInfo(const SAS_HANDLE& handle, SasTarget target) {
    const Answer data = CsmiSasSspPassThru(handle, target, inquiry());
    if (!data) return std::nullopt;
    return parse_inquiry(*data);
}

std::optional<std::string> CsmiGetSerialNumber(const SAS_HANDLE& handle, SasTarget target) {
    const Answer page = CsmiSasSspPassThru(handle, target, inquire_serial_number());
    if (!page) return std::nullopt;
    return parse_serial_number(*page);
}
