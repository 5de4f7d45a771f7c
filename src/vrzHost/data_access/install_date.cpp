#include "vrzHost/data_access/install_date.h"

#include "common/text.h"

namespace {

// As "20171103142848", with letters in place of what is missing.
std::string process_rel_date(std::string_view text) {
    std::string digits;
    for (const char* separator : {"-", "-", "T", ":", ":"}) {
        const std::string_view piece = before(text, separator);
        const std::string_view placeholder = digits.empty() ? "YYYY" : "XX";
        digits += piece.empty() ? placeholder : piece;
        text = after(text, separator);
    }
    return digits + (text.empty() ? "XX" : cut(text, 2));
}

mib::DateAndTime ConvertChTime_2_NumTime(std::string_view digits) {
    const auto number = [digits](size_t at, size_t length = 2) {
        return parse_int(from_column(digits, at).substr(0, length)).value_or(0);
    };
    return mib::date_and_time(number(0, 4), number(4), number(6), number(8), number(10),
                              number(12));
}

}  // namespace

mib::DateAndTime install_date(std::string_view text) {
    return ConvertChTime_2_NumTime(process_rel_date(text));
}
