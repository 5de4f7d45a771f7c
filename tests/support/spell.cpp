#include "tests/support/spell.h"

namespace {

std::string failure_mark(const std::string& listing) {
    return sim::fs::path(listing).replace_extension(".fails");
}

Spell half_listing(const std::string& name, bool fails) {
    const std::string file = "listings/" + name + ".txt";
    return {file, [=](const ServerFolder& server) {
                if (fails) server.write(failure_mark(file), "");
                const std::string whole = server.read(file);
                server.write(file, whole.substr(0, whole.size() / 2));
            }};
}

}  // namespace

void Spell::cast(const ServerFolder& server, const std::function<void()>& meanwhile) const {
    const bool existed = server.exists(file);
    const std::string contents = server.read(file);
    begin(server);
    meanwhile();
    if (existed) server.write(file, contents);
    server.remove(failure_mark(file));
}

Spell device_spell(const std::string& name, const std::string& pointer, const std::string& json) {
    return {"devices/" + name + ".json",
            [=](const ServerFolder& server) { server.set_device(name, pointer, json); },
            name + pointer + " = " + json};
}

Spell failing_listing(const std::string& name) {
    return half_listing(name, true);
}

Spell cut_listing(const std::string& name) {
    return half_listing(name, false);
}

Spell failing_copy() {
    return {"listings/dd.fails",
            [](const auto& server) { server.write("listings/dd.fails", "600"); }};
}

Spell missing_file(const std::string& file) {
    return {file, [=](const ServerFolder& server) { server.remove(file); }};
}

Spell without_blocks(const std::string& file, const std::string& mark) {
    return {file,
            [=](const ServerFolder& server) {
                const std::string whole = server.read(file);
                std::string kept;
                for (size_t start = 0; start < whole.size();) {
                    const size_t gap = whole.find("\n\n", start);
                    const size_t end = gap == std::string::npos ? whole.size() : gap + 2;
                    const std::string block = whole.substr(start, end - start);
                    if (block.find(mark) == std::string::npos) kept += block;
                    start = end;
                }
                server.write(file, kept);
            },
            file + " without " + mark};
}

Spell together(const Spell& first, const Spell& second) {
    return {first.file,
            [=](const ServerFolder& server) {
                first.begin(server);
                second.begin(server);
            },
            first.name + ", and " + second.name};
}

Spell pci_listing_cut_at(const std::string& text) {
    return {kPciListing,
            [=](const ServerFolder& server) {
                const std::string listing = server.read(kPciListing);
                // After the block's address line, before anything else that it tells.
                const size_t block = listing.rfind("\n\n", listing.find(text)) + 2;
                const size_t address = listing.find('\n', listing.find('\n', block) + 1) + 1;
                server.write(kPciListing, listing.substr(0, address));
            },
            "the PCI listing cut at " + text};
}
