// Logging, time and string helpers of all three programs.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "common/text.h"

inline constexpr char TOVVERSION[] = "650.40.2.7-3";

struct SyslogTags {
    const char* tov;
    const char* kiv;
};
// "tovd" and "tovd-kiv" unless the program chooses its own.
extern SyslogTags syslog_tags;
extern int debugMode;

// Each writes one message of at most 511 characters at LOG_INFO; debugMsg only in debugMode.
[[gnu::format(printf, 1, 2)]] void tov_syslog(const char* pattern, ...);
[[gnu::format(printf, 1, 2)]] void kiv_syslog(const char* pattern, ...);
[[gnu::format(printf, 1, 2)]] void debugMsg(const char* pattern, ...);
// What they have in common, for writers with another tag or priority.
[[gnu::format(printf, 3, 0)]] void tagged_syslog(const char* tag, int priority, const char* pattern,
                                                 va_list arguments);

// The local time as "2016-03-01 14:05:09:42", ending in the microseconds.
std::string _getTime();

// Seconds since boot, or 0 when unknown.
long _get_kern_uptime();

// The text up to its first byte that is not printable, less trailing blanks: a drive's fixed-width
// field, such as its model, may hold blanks and punctuation of its own.
std::string getStr(std::string_view text);

// The text without trailing characters outside '!' to '}'. The first character always stays.
std::string cleanStr(std::string_view text);

// Points the standard descriptors at /dev/null, so that a daemon holds no caller's pipe open.
void detach_standard_streams();

// Closes every descriptor above the standard ones.
void close_inherited_descriptors();

// The SNMP community in that environment setting, or the default when it is unset or empty.
std::string community_setting(const char* name);
