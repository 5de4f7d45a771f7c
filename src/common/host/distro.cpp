/*
 * Turns the distribution file into a record of the operating system's name and version.
 * getDistro() keeps the record in a static and goes through read_distro() to parse_distro(), which
 * walks the text strictly from top to bottom: four labelled lines, some indented ones, then the
 * uname line. Each step consumes its line, so the order of the calls is the order of the file.
 */
#include "common/host/distro.h"

#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/snmp.h"
#include "common/text.h"
#include "common/utils.h"

namespace {

// The listing is read by position: a line without its label gives no value.
std::string_view next_labelled(Lines& lines, std::string_view label) {
    // The line is consumed even when the label is missing, so the later lines keep their places.
    const std::string_view line = lines.next_or_empty().substr(0, 255);
    return contains(line, label) ? line : std::string_view();
}

bool is_indented_label(std::string_view line) {
    return (line.starts_with(' ') || line.starts_with('\t')) && contains(line, ":");
}

std::optional<distro_id_t> read_distro() {
    auto listing = read_file(ipc::kDistro);
    if (!listing) return std::nullopt;
    auto distro = parse_distro(std::move(*listing));
    if (!distro) {
        DEBUGMSGTL(
            ("distro", "Unexpected contents in %s file.  getDistro() Failed.\n", ipc::kDistro));
    }
    return distro;
}

}  // namespace

std::optional<distro_id_t> parse_distro(std::string listing) {
    distro_id_t distro;
    distro.Role = "Server";
    distro.Code = "Server_3";
    // An empty file is no error here: the record has no VersionString, which makes getDistro()
    // read again at the next call.
    if (listing.empty()) return distro;

    Lines lines(std::move(listing));
    if (next_labelled(lines, "VersionGet").empty()) return std::nullopt;
    const std::string_view product_line = next_labelled(lines, "Product");
    // Up to 19 + 1 + 19 = 39 characters, of which Vendor keeps 29.
    const std::string product =
        cut(word(product_line, 1), 19) + " " + cut(word(product_line, 2), 19);
    const std::string version = cut(word(next_labelled(lines, "Version"), 1), 9);
    distro.BuildNumber = parse_int(after(next_labelled(lines, "Build"), "-")).value_or(0);

    // Releases differ in the labels that follow the build (none, a patch, a maintenance level), and
    // in their order. The uname line, the first that is not indented, ends them.
    int update = 0;
    int patch = 0;
    std::string_view line = lines.next_or_empty();
    // The end of the text gives an empty line, which is not indented and so ends the loop too.
    for (; is_indented_label(line); line = lines.next_or_empty()) {
        const int number = parse_int(word(line, 1)).value_or(0);
        if (word(line, 0) == "Update:") update = number;
        if (word(line, 0) == "Patch:") patch = number;
    }
    distro.VersionString = format("%s Build-%d", version.c_str(), distro.BuildNumber);
    if (update > 0) distro.VersionString += format(" Update %d", update);
    if (patch > 0) distro.VersionString += format(" Patch %d", patch);
    distro.SysDescr = cut(line, 254);

    const std::string long_text = product + " " + distro.VersionString;
    distro.Vendor = cut(product, 29);
    distro.LongDistro = cleanStr(cut(long_text, 127));
    distro.Description = cleanStr(cut(long_text, 255));
    // "6.5.0" gives Version 6 and SubVersion 5.
    distro.Version = parse_int(version).value_or(0);
    distro.SubVersion = parse_int(after(version, ".")).value_or(0);
    return distro;
}

distro_id_t getDistro() {
    static std::optional<distro_id_t> g_distro_id;
    if (!g_distro_id || g_distro_id->VersionString.empty()) g_distro_id = read_distro();
    return g_distro_id.value_or(distro_id_t{});
}
