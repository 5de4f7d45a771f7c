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

Spell without_pci_functions(const std::string& text,
                            const std::function<void(const ServerFolder&)>& also) {
    return {kPciListing,
            [=](const ServerFolder& server) {
                std::string listing = server.read(kPciListing);
                for (size_t at; (at = listing.find(text)) != std::string::npos;) {
                    const size_t start = listing.rfind("\n\n", at) + 2;
                    listing.erase(start, listing.find("\n\n", at) + 2 - start);
                }
                server.write(kPciListing, listing);
                if (also) also(server);
            },
            "no PCI function with " + text};
}

Spell pci_listing_cut_at(const std::string& text,
                         const std::function<void(const ServerFolder&)>& also) {
    return {kPciListing,
            [=](const ServerFolder& server) {
                const std::string listing = server.read(kPciListing);
                // After the block's address line, before anything else that it tells.
                const size_t block = listing.rfind("\n\n", listing.find(text)) + 2;
                const size_t address = listing.find('\n', listing.find('\n', block) + 1) + 1;
                server.write(kPciListing, listing.substr(0, address));
                if (also) also(server);
            },
            "the PCI listing cut at " + text};
}
