// What `tovsim mangle` can do to the master's next request so that the stream of AgentX can no
// longer be followed, with the part of the line that says where, after "Lost the AgentX stream ".
#pragma once

#include <string>
#include <utility>
#include <vector>

inline const std::vector<std::pair<std::vector<std::string>, std::string>> kStreamFaults = {
    {{"junk"}, "at bytes that start no PDU: 4a"},
    {{"long", "4294967276"},
     "at a PDU of type 5 that announces 4294967296 bytes, more than 1048576"},
    // A length that lies long, within 64 KiB: it stalls.
    {{"long", "3000"}, "at a PDU of type 5 that announces 3020 bytes and came with"},
    // Its last 4 bytes, a null OID, are taken for the next header.
    {{"short"}, "at bytes that start no PDU: 00"},
};
