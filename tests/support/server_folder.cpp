#include "tests/support/server_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "sim/support/devices.h"
#include "sim/tovsim/server.h"

using namespace std::chrono_literals;

ServerFolder::ServerFolder() {
    std::string name = sim::fs::temp_directory_path() / "server-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create " + name);
    directory_ = name;
    sim::select_server(directory_);
}

ServerFolder::~ServerFolder() {
    std::error_code ignored;
    sim::fs::remove_all(directory_, ignored);
}

void ServerFolder::write(const std::string& file, const std::string& text) const {
    sim::write_text(path(file), text);
}

void ServerFolder::remove(const std::string& file) const {
    sim::fs::remove_all(path(file));
}

void ServerFolder::replace(const std::string& file, const std::string& old_text,
                           const std::string& new_text) const {
    std::string text = read(file);
    const size_t at = text.find(old_text);
    if (at == std::string::npos) throw std::runtime_error(file + " does not hold " + old_text);
    write(file, text.replace(at, old_text.size(), new_text));
}

void ServerFolder::hang(const std::string& name) const {
    if (mkfifo(path("listings/.fifo").c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkfifo listings/.fifo");
    }
    sim::fs::rename(path("listings/.fifo"), path("listings/" + name + ".txt"));
}

size_t ServerFolder::count(const std::string& file, const std::string& text) const {
    const std::string contents = read(file);
    size_t found = 0;
    for (size_t at = contents.find(text); at != std::string::npos; at = contents.find(text, at + 1))
        ++found;
    return found;
}

void ServerFolder::set_device(const std::string& name, const std::string& pointer,
                              const std::string& json) const {
    const std::string file = "devices/" + name + ".json";
    auto devices = sim::Json::parse(read(file));
    devices[sim::Json::json_pointer(pointer)] = sim::Json::parse(json);
    write(file, devices.dump(2));
}

bool eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + 90s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}
