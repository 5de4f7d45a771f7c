/*
 * Serves parsed device files from a cache that is checked against the file's text on each call, so
 * edits show at once and unchanged text is not parsed again.
 */
#include "sim/support/devices.h"

#include <map>

#include "sim/support/server_files.h"

namespace sim {

const Json& devices(const std::string& name) {
    struct Parsed {
        std::string text;
        Json json = Json::object();
    };
    static std::map<fs::path, Parsed> files;

    const fs::path file = server_directory() / "devices" / (name + ".json");
    Parsed& known = files[file];
    std::string text = fs::exists(file) ? read_text(file) : "{}";
    if (text != known.text) {
        Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        // Text that does not parse leaves the entry alone, and is tried again on the next call.
        if (!json.is_discarded()) known = {std::move(text), std::move(json)};
    }
    return known.json;
}

}  // namespace sim
