#include "common/utils.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

SyslogTags syslog_tags = {"tovd", "tovd-kiv"};
int debugMode = 0;

void tagged_syslog(const char* tag, int priority, const char* pattern, va_list arguments) {
    platform::syslog(tag, LOG_USER, priority, cut(vformat(pattern, arguments), 511));
}

void tov_syslog(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    tagged_syslog(syslog_tags.tov, LOG_INFO, pattern, arguments);
    va_end(arguments);
}

void kiv_syslog(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    tagged_syslog(syslog_tags.kiv, LOG_INFO, pattern, arguments);
    va_end(arguments);
}

void debugMsg(const char* pattern, ...) {
    if (debugMode == 0) return;
    va_list arguments;
    va_start(arguments, pattern);
    tagged_syslog("TOVDEBUG", LOG_INFO, pattern, arguments);
    va_end(arguments);
}

std::string _getTime() {
    const auto now = platform::wall_clock().time_since_epoch();
    const auto microseconds = std::chrono::floor<std::chrono::microseconds>(now).count();
    const auto seconds = static_cast<time_t>(microseconds / 1'000'000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    strftime(text, sizeof text, "%F %T", &local);
    return format("%s:%d", text, static_cast<int>(microseconds % 1'000'000));
}

long _get_kern_uptime() {
    return static_cast<long>(platform::uptime().value_or(std::chrono::seconds(0)).count());
}

std::string getStr(std::string_view text) {
    const auto printable = [](char c) { return c >= ' ' && c <= '~'; };
    text = text.substr(0, std::find_if_not(text.begin(), text.end(), printable) - text.begin());
    return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

std::string cleanStr(std::string_view text) {
    while (text.size() > 1 && (text.back() < '!' || text.back() > '}')) text.remove_suffix(1);
    return std::string(text);
}

void detach_standard_streams() {
    const int null = ::open("/dev/null", O_RDWR);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
    if (null > STDERR_FILENO) ::close(null);
}

void close_inherited_descriptors() {
#if __GLIBC_PREREQ(2, 34)
    ::closefrom(STDERR_FILENO + 1);  // the table can have a billion entries
#else
    for (int fd = ::getdtablesize() - 1; fd > STDERR_FILENO; --fd) ::close(fd);
#endif
}

std::string community_setting(const char* name) {
    const char* setting = std::getenv(name);
    return setting != nullptr && *setting != '\0' ? setting : "vormel";
}
