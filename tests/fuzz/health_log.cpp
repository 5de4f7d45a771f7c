// The feeder's files and listings.
#include "bb/inventory_files.h"
#include "bb/inventory_records.h"
#include "bb/os_records.h"
#include "bb/volumes.h"
#include "tests/fuzz/fuzzing.h"

void fuzz(Bytes input) {
    const std::string text(input.chars());
    parse_volumes(Lines(text));
    parse_module(Lines(text));
    read_usage(Lines(text));
    // Only the first lines: each service costs several looks for its file.
    service_file(Lines(cut(text, 256)));
    for (Lines lines(text); const auto line = lines.next();) {
        parse_fill_level(*line);
        driver_fields(*line);
    }
}
