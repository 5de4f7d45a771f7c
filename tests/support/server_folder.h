// A stand-in server's folder, for the length of a test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/support/server_files.h"

class ServerFolder {
public:
    ServerFolder();
    ServerFolder(const ServerFolder&) = delete;
    ~ServerFolder();

    // Paths are relative to the folder: "root/tmp/tov.done", "listings/df.txt", "log/syslog".
    sim::fs::path path(const std::string& file = "") const { return directory_ / file; }
    bool exists(const std::string& file) const { return sim::fs::exists(path(file)); }
    std::string read(const std::string& file) const { return sim::read_text(path(file)); }
    void write(const std::string& file, const std::string& text) const;
    void remove(const std::string& file) const;
    // Replaces the first `old_text`. This and `hang` throw when they cannot, which ends the test:
    // a failed assertion would end only the function, and the test would go on with the old text.
    void replace(const std::string& file, const std::string& old_text,
                 const std::string& new_text) const;
    // From now on the command behind listings/NAME.txt hangs, until the file is written again.
    void hang(const std::string& name) const;
    // How often the text stands in the file.
    size_t count(const std::string& file, const std::string& text) const;
    // Sets one value of devices/NAME.json: set_device("nic", "/vmnic0/link", "false").
    void set_device(const std::string& name, const std::string& pointer,
                    const std::string& json) const;

private:
    sim::fs::path directory_;
};

// Polls until the condition holds. The time limit only keeps a failing test from hanging.
[[nodiscard]] bool eventually(const std::function<bool()>& condition);
