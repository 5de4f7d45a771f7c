// The one road of every record: registration and catalogue when they are due, then the record.
#pragma once

#include <initializer_list>
#include <string_view>

#include "bb/bb_tov.h"
#include "common/bytes.h"

// Returns whether the record was logged. One that was not is dropped.
bool _LogRecord(BB_TOV_Codes code, Bytes data, std::initializer_list<std::string_view> strings);
// The same, with a line in the debug log first.
bool LogRecord(BB_TOV_Codes code, Bytes data = {},
               std::initializer_list<std::string_view> strings = {});

// Has the next record upload the catalogue again.
void setZelReset();

// Whether this process has ever been registered, even if a reset has undone that since.
bool bb_has_registered();

// Unregisters the feeders.
void _BB_SHUTDOWN();
