#include "entityMIB/data_access/snapshot.h"

#include "common/text.h"

namespace {

// The text of a line "<string>text</string>", as the host's agent knows it: the listing escapes
// what XML reserves.
std::optional<std::string> string_element(std::string_view line) {
    if (!contains(line, "<string>")) return std::nullopt;
    return cut(xml_unescaped(before(after(line, ">"), "<")), 127);
}

// A community or a location may hold a field's name too.
bool names_field(std::string_view line, std::string_view name) {
    return contains(line, name) && !string_element(line);
}

bool find_field(Lines& lines, std::string_view name) {
    lines.rewind();
    while (const auto line = lines.next()) {
        if (names_field(*line, name)) return true;
    }
    return false;
}

// To be called after the line that names a list; the next one opens it.
std::optional<std::string> first_of_list(Lines& lines) {
    lines.skip(1);
    return string_element(lines.next_or_empty());
}

std::string context_engine_id(Lines& lines) {
    std::string engine_id;
    while (const auto line = lines.next()) {
        if (names_field(*line, "engineid")) {
            engine_id = string_element(lines.next_or_empty()).value_or("");
        } else if (names_field(*line, "\"users\"") && first_of_list(lines)) {
            return engine_id;
        }
    }
    return "";
}

std::optional<AgentConfiguration> read_configuration(Lines& lines) {
    if (!find_field(lines, "enable") || lines.at_end()) return std::nullopt;
    AgentConfiguration configuration;
    configuration.snmpEnabled = contains(lines.next_or_empty(), "true");
    if (find_field(lines, "communities")) {
        configuration.community = first_of_list(lines).value_or("");
    }
    lines.rewind();
    configuration.context_engine_id = context_engine_id(lines);
    return configuration;
}

// Passes over the XML, whose free texts (a contact, a location) may hold any word.
std::optional<std::string_view> next_plain_line(Lines& lines) {
    auto line = lines.next();
    while (line && trim(*line).starts_with('<')) line = lines.next();
    return line;
}

// The script prints Python dictionaries: {u'Address': u'192.0.2.10', ...}.
std::string_view quoted_address(std::string_view dictionary) {
    return word(from_column(dictionary, dictionary.find("Address")), 1);
}

std::optional<ManagementAddress> unquote(std::string_view quoted, bool ipv6) {
    std::string text(quoted);
    std::erase_if(text,
                  [](char c) { return std::string_view("u',]}").find(c) != std::string::npos; });
    if (text.empty()) return std::nullopt;
    return ManagementAddress{cut(text, 255), ipv6};
}

std::optional<ManagementAddress> first_routable_ipv6(std::string_view line) {
    for (line = after(line, "{"); !line.empty(); line = after(line, "{")) {
        const std::string_view quoted = quoted_address(before(line, "{"));
        if (!from_column(quoted, 2).starts_with("fe80")) return unquote(quoted, /*ipv6=*/true);
    }
    return std::nullopt;
}

std::optional<ManagementAddress> read_address(Lines& lines) {
    while (const auto line = next_plain_line(lines)) {
        if (!contains(*line, "IPv4")) continue;
        if (contains(*line, "Address")) return unquote(quoted_address(*line), /*ipv6=*/false);
        const std::string_view next = lines.next_or_empty();
        return contains(next, "IPv6") ? first_routable_ipv6(next) : std::nullopt;
    }
    lines.rewind();  // the script failed, but the version listing may be there
    return std::nullopt;
}

std::string read_host(Lines& lines) {
    std::string product;
    std::string version;
    std::string build;
    std::string update;
    while (const auto line = next_plain_line(lines)) {
        if (contains(*line, "Product")) product = word(*line, 2);
        if (contains(*line, "Version")) version = word(*line, 1);
        if (contains(*line, "Build")) build = word(*line, 1);
        if (contains(*line, "Update")) {
            update = word(*line, 1);
            break;
        }
    }
    return product + " " + version + " " + build + " Update " + update;
}

}  // namespace

std::optional<Snapshot> parse_snapshot(std::string text) {
    Lines lines(std::move(text));
    if (!contains(lines.next().value_or("xml"), "xml")) return std::nullopt;
    Snapshot snapshot;
    snapshot.configuration = read_configuration(lines);
    lines.rewind();
    snapshot.address = read_address(lines);
    snapshot.host = read_host(lines);
    return snapshot;
}
