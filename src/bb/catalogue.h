// The catalogue tells the management processor what the records of each code hold.
#pragma once

#include <span>

#include "bb/bb_tov.h"
#include "bb/messages.h"

enum BB_DESC_SEVERITY : uint8_t {
    BB_DESC_SEVERITY_CRITICAL = 1,
    BB_DESC_SEVERITY_NON_CRITICAL = 2,
    BB_DESC_SEVERITY_INFORMATIONAL = 3,
    BB_DESC_SEVERITY_PERIODIC = 4,
    BB_DESC_SEVERITY_CONFIGURATION = 5,
};

enum BB_DESC_DATATYPE : uint8_t {
    BB_DESC_DATATYPE_BINARY = 0,
    BB_DESC_DATATYPE_TEXT = 1,
    BB_DESC_DATATYPE_NUMERIC = 2,  // unsigned, little-endian
    BB_DESC_DATATYPE_SIGNAL_BITS = 6,
};

enum BB_DESC_DATAFMT : uint8_t {
    BB_DESC_DATAFMT_OTHER = 0,
    BB_DESC_DATAFMT_BYTE = 1,
    BB_DESC_DATAFMT_WORD = 2,
    BB_DESC_DATAFMT_DWORD = 4,
    BB_DESC_DATAFMT_QWORD = 8,
};

struct BBFIELD {
    BB_DESC_DATATYPE DataType;
    BB_DESC_DATAFMT DataFormat;
    const char* Description;
};

struct CatalogueEntry {
    BB_TOV_Codes code;
    const char* code_name;  // for the debug log
    BB_DESC_SEVERITY severity;
    BBFIELD record;  // the record as a whole
    std::span<const BBFIELD> fields;
};

// In the order of the upload.
std::span<const CatalogueEntry> bb_catalogue();

// Both leave the class to the sender.
BLACKBOX_DESCRIPTOR_RECORD code_descriptor(const CatalogueEntry& entry);
BLACKBOX_DESCRIPTOR_RECORD field_descriptor(const CatalogueEntry& entry, size_t field);
