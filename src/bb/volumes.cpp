/*
 * Logs the host's volumes and how full they are, from the text of platform commands. A cycle
 * counts the listed volumes and, on a change or on demand, lists them again, replaces the
 * remembered table and logs a record for each volume. It then reads the fill levels and logs those
 * that differ from the table's, so the table has to be renewed first.
 */
#include "bb/volumes.h"

#include <cctype>

#include "bb/debug_log.h"
#include "bb/log_record.h"
#include "bb/messages.h"
#include "bb/system_command.h"

namespace {

constexpr int kHeadingLines = 2;
constexpr size_t kMaxText = 63;
constexpr uint64_t kMegabyte = 1 << 20;
constexpr char kListingFailed[] = "BB_GET_OS_VOLUME_DATA: system cmd failed\n";

// Kept between cycles: its size is what the next count is compared with, and its fill levels
// decide what is news.
std::vector<osvoltbl> volumes;

// What stands under a column's title, up to the title that follows.
std::string_view cell(std::string_view line, std::string_view heading, const char* title,
                      const char* next_title) {
    const size_t end = heading.find(next_title);
    if (end == std::string_view::npos) return {};
    return from_column(line.substr(0, end), heading.find(title));
}

// A size that is aligned to the right begins before its title.
uint64_t size_in(std::string_view line, std::string_view heading) {
    const std::string_view size = cell(line, heading, "Size", "Free");
    if (size.empty()) return 0;
    const size_t title = heading.find("Size");
    // Walks back from the title over the digits. With the title at column 20 and a number in
    // columns 15 to 23, start is 15; a number that begins after column 20 leaves start at the
    // title.
    const size_t start = std::min(title, line.find_last_not_of("0123456789", title) + 1);
    return std::max<int64_t>(
        parse_int64(line.substr(start, title - start + size.size())).value_or(0), 0);
}

bool volume_count_changed() {
    // A plain pipe would have the status of wc, and a failed listing would count 0 volumes.
    auto output = pipeline_output(
        "list=$(localcli storage filesystem list) && echo \"$list\" | wc -l", Output::whole);
    if (!output) {
        LOG(kListingFailed);
        return false;
    }
    const auto line = output->next();
    if (!line) return true;
    if (line->empty() || std::isdigit(static_cast<unsigned char>(line->front())) == 0) {
        LOG("BB_GET_OS_VOLUME_DATA: unexpected value in cmd output. Cmd may have failed. "
            "Skip proc.\n");
        return false;
    }
    // The count includes the heading: with 3 volumes known, 5 lines mean no change.
    return parse_int64(*line) != static_cast<int64_t>(volumes.size()) + kHeadingLines;
}

void BB_LOG_VOL_INFORMATION() {
    if (volumes.empty()) LOG("BB_LOG_VOL_INFO():: OS Volume Table is NULL.  Nothing to log.\n");
    for (const osvoltbl& volume : volumes) {
        _LogRecord(BB_CODE_TOV_OS_LOGICAL_DISK,
                   Bytes::of(BB_TOV_OSVolume{volume.Index, volume.MaxCapacity}),
                   {volume.VolumeIdentifier, volume.VolumeName, volume.CapacityUnit});
    }
}

// A listing that failed leaves the volumes as they were, and with them their fill levels.
void BB_GET_OS_VOLUME_DATA() {
    auto listing = program_output({"localcli", "storage", "filesystem", "list"}, Output::whole);
    if (!listing) return LOG(kListingFailed);
    // The new table starts with every level at 0, so the caller has to log all levels afterwards,
    // not just the changed ones.
    volumes = parse_volumes(std::move(*listing));
    BB_LOG_VOL_INFORMATION();
}

// Returns whether the level is news about a known volume.
bool remember(const BB_TOV_Volume_Utilization& record) {
    for (osvoltbl& volume : volumes) {
        if (volume.VolumeIdentifier != record.VolumeIdentifier) continue;
        // Stores the new level and compares the old one: 45 after 45 is no news, 46 after 45 is.
        return std::exchange(volume.Utilization, record.Utilization) != record.Utilization;
    }
    return false;
}

void BB_LOG_VOL_USAGE(bool everything) {
    if (volumes.empty()) {
        return LOG("BB_LOG_VOL_USAGE():  No volumes detected. Nothing to log. Returning...\n");
    }
    auto listing = program_output({"df", "-u"});
    if (!listing) return LOG("BB_LOG_VOL_USAGE: system cmd failed\n");
    listing->skip(1);
    while (const auto line = listing->next()) {
        const BB_TOV_Volume_Utilization record = parse_fill_level(*line);
        // The call to remember comes first because it also stores the level; behind `everything`
        // it would be skipped, and the next cycle would compare with an outdated level.
        if (remember(record) || everything) LogRecord(BB_CODE_TOV_VOLUME_USAGE, Bytes::of(record));
    }
}

}  // namespace

std::vector<osvoltbl> parse_volumes(Lines listing) {
    const std::string_view heading = listing.next_or_empty();
    listing.skip(kHeadingLines - 1);
    std::vector<osvoltbl> table;
    while (const auto line = listing.next()) {
        osvoltbl& volume = table.emplace_back();
        volume.Index = table.size();
        volume.VolumeName = trim(cell(*line, heading, "Volume", "UUID").substr(0, kMaxText));
        volume.VolumeIdentifier = trim(cell(*line, heading, "UUID", "Mounted").substr(0, kMaxText));
        const uint64_t bytes = size_in(*line, heading);
        // 5368709120 bytes become 5120 MB, while exactly 1048576 bytes stay in bytes.
        volume.MaxCapacity = bytes > kMegabyte ? bytes / kMegabyte : bytes;
        volume.CapacityUnit = bytes > kMegabyte ? "MB" : "Bytes";
    }
    return table;
}

// The level is the fifth word and counts only with a percent sign, otherwise it stays 0. The
// identifier is what follows the last slash, so /vmfs/volumes/abc gives abc.
BB_TOV_Volume_Utilization parse_fill_level(std::string_view line) {
    BB_TOV_Volume_Utilization record{};
    const std::string_view level = word(line, 4).substr(0, 7);
    if (contains(level, "%")) record.Utilization = parse_int(level).value_or(0);
    if (contains(line, "/")) {
        set_text(record.VolumeIdentifier, trim(line.substr(line.rfind('/') + 1)));
    }
    return record;
}

void bb_get_volumes(bool volInit) {
    // With `volInit` set the volumes are not counted at all. If the new listing then fails, the
    // levels of the old table are still logged in full.
    const bool everything = volInit || volume_count_changed();
    if (everything) BB_GET_OS_VOLUME_DATA();
    BB_LOG_VOL_USAGE(everything);
}
