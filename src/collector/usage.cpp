/*
 * Samples the host's load, memory and processor figures with esxtop, adds process counts and
 * leaves the result as text for a consumer in another process. A full round appends its sample to
 * the usage file, raises the flag and then rewrites a small memory file. While the flag stays up,
 * only the memory file is renewed, at a pace set by a deadline that both paths share.
 */
#include "collector/usage.h"

#include <algorithm>
#include <climits>

#include "common/commands.h"
#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/host/listings.h"
#include "common/host/os_type.h"
#include "common/timing.h"
#include "common/utils.h"

namespace {

constexpr char kSampleFile[] = "/tmp/bbFile1.txt";
constexpr char kCountsFile[] = "/tmp/bbFile2.txt";
constexpr ptrdiff_t kMaxCpus = 1024;

using Fields = std::vector<std::string_view>;

// A field has to begin with a quotation mark; anything else, an empty field included, counts as 0.
int whole(std::string_view field) {
    return field.starts_with('"') ? parse_int(field.substr(1)).value_or(0) : 0;
}

// Joins the digits on both sides of the point, so "12.34" gives 12 * 100 + 34 = 1234; this relies
// on two decimals. The sum is made in 64 bits because 30000000 * 100 would already overflow an
// int.
int hundredths(std::string_view field) {
    const int64_t value = int64_t{whole(field)} * 100 + parse_int(after(field, ".")).value_or(0);
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

struct Figure {
    const char* heading;  // in esxtop's output
    int (*parse)(std::string_view);
    int Usage::*value;
};

// Headings are matched by a piece of their text. The backslash before Kernel keeps that entry from
// also matching the NonKernel column.
constexpr Figure kFigures[] = {
    {"Cpu Load (1 Minute Avg)", hundredths, &Usage::loadAvg1},
    {"Cpu Load (5 Minute Avg)", hundredths, &Usage::loadAvg5},
    {"Cpu Load (15 Minute Avg)", hundredths, &Usage::loadAvg15},
    {"Machine MBytes", whole, &Usage::totalMBytes},
    {"\\Memory\\Free MBytes", whole, &Usage::freeMBytes},
    {"\\Kernel MBytes", whole, &Usage::kernelMBytes},
    {"NonKernel MBytes", whole, &Usage::nonKernelMBytes},
    {"Console MBytes", whole, &Usage::cosMBytes},
    {"Kernel Reserved MBytes", whole, &Usage::krsvdMBytes},
    {"Kernel Unreserved MBytes", whole, &Usage::kursvdMBytes},
};

// Set by each full round, even one that fails, so that the memory refresh does not run esxtop
// again within 60 seconds.
Deadline memory_deadline;

// The fields are views into `line`, whose text has to outlive them. An empty field in the middle
// is kept, so columns stay in step with the headings.
Fields split_fields(std::string_view line) {
    Fields fields;
    for (; !line.empty(); line = after(line, ",")) fields.push_back(before(line, ","));
    return fields;
}

std::optional<ptrdiff_t> first_column(const Fields& headings, std::string_view piece) {
    for (size_t column = 0; column < headings.size(); ++column) {
        if (contains(headings[column], piece)) return column;
    }
    return std::nullopt;
}

// The result has `count` entries even when the row of values ends early; the rest stay 0.
std::vector<int> per_cpu(const Fields& values, size_t first, size_t count) {
    std::vector<int> figures(count);
    for (size_t i = 0; i < count && first + i < values.size(); ++i) {
        figures[i] = hundredths(values[first + i]);
    }
    return figures;
}

// The output of commands that only this process reads.
std::optional<std::string> take_file(const char* path) {
    auto text = read_file(path);
    remove_file(path);
    return text;
}

std::optional<Usage> sample_usage() {
    const char* directory = isVMwareESXi_5 == kEsxiOther ? "/usr/lib/ext/qv/qv-tov" : "/opt/tov";
    if (!claim_file(kSampleFile)) return std::nullopt;
    const int status =
        tov_systemCmd(format("esxtop -c %s/esxtoprc -b -n 1 > %s ", directory, kSampleFile));
    const auto sample = take_file(kSampleFile);
    // A failed or cut sample would be served and logged as a host without memory.
    if (!sample || status != 0 || after(*sample, "\n").empty()) return std::nullopt;
    return parse_esxtop(*sample);
}

// The cartels on the first line and, on ESXi, the worlds on the second.
std::optional<std::string> count_processes() {
    if (!claim_file(kCountsFile)) return std::nullopt;
    if (isVMwareClassic) {
        tov_systemCmd(format("ps -A | wc -l > %s ", kCountsFile));
    } else {
        // The first command overwrites the file and the second appends. The order decides which
        // number is read as cartels and which as worlds.
        tov_systemCmd(format("ps -C | wc -l > %s ", kCountsFile));
        tov_systemCmd(format("ps | wc -l >> %s", kCountsFile));
    }
    return take_file(kCountsFile);
}

// Each block begins with its count: two processors at 5.25 and 6.00 give the lines "cpus 2",
// "cpuUsed0 525" and "cpuUsed1 600".
std::string usage_text(const Usage& usage) {
    std::string text;
    const auto add = [&](const std::string& key, int value) {
        text += format("%s %d\r\n", key.c_str(), value);
    };
    const auto add_block = [&](const char* count_key, const char* key,
                               const std::vector<int>& values) {
        add(count_key, static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) add(format("%s%zu", key, i), values[i]);
    };
    for (const UsageLine& line : kUsageLines) add(line.key, usage.*line.value);
    add_block("cpus", "cpuUsed", usage.cpuUsed);
    add_block("cpus", "cpuUtil", usage.cpuUtil);
    add_block("cores", "coreUtil", usage.coreUtil);
    return text;
}

// Waits up to 10 seconds for the reader's lock, then writes regardless. When the process is told
// to stop during the wait, nothing is written.
void write_memory_file(const Usage& usage) {
    // Bounded, because a sub-agent that died while reading never releases the lock.
    for (int waited = 0; waited < 10 && file_exists(ipc::kMemoryLock); ++waited) {
        if (!sleep_while_running(1s)) return;
    }
    replace_file(ipc::kMemory, format("%d %d %d %d\r\n", usage.totalMBytes, usage.freeMBytes,
                                      usage.krsvdMBytes, usage.kursvdMBytes));
}

}  // namespace

Usage parse_esxtop(std::string_view sample) {
    const Fields headings = split_fields(before(sample, "\n"));
    const Fields values = split_fields(before(after(sample, "\n"), "\n"));

    Usage usage;
    // Stops at the shorter row, so a heading without a value leaves its figure at the default.
    for (size_t column = 0; column < std::min(headings.size(), values.size()); ++column) {
        for (const Figure& figure : kFigures) {
            if (contains(headings[column], figure.heading)) {
                usage.*figure.value = figure.parse(values[column]);
            }
        }
    }

    const auto used = first_column(headings, "% Processor Time");
    const auto util = first_column(headings, "% Util Time");
    if (!used || !util) return usage;
    // The last processor-time column is the total.
    const size_t cpus = std::clamp<ptrdiff_t>(*util - 1 - *used, 0, kMaxCpus);
    usage.cpuUsed = per_cpu(values, *used, cpus);
    usage.cpuUtil = per_cpu(values, *util, cpus);
    const auto core = first_column(headings, "% Core Util Time");
    // A missing core column is an empty optional, which compares less than any column, so it fails
    // this test too.
    if (core > util) usage.coreUtil = per_cpu(values, *core, cpus);
    return usage;
}

void get_usage() {
    memory_deadline.set_in(60s);
    auto usage = sample_usage();
    if (!usage) return;
    const auto counts = count_processes();
    if (!counts) return;
    usage->CartelCount = parse_int(word(*counts, 0)).value_or(0);
    usage->WorldCount = parse_int(word(*counts, 1)).value_or(0);
    // Samples still in the file are kept and the new one goes behind them.
    const std::string unread = read_file(ipc::kUsage).value_or("");
    if (!replace_file(ipc::kUsage, unread + usage_text(*usage))) return;
    // Raised only once the file is in place. The memory file comes last because its wait for the
    // lock would hold up the flag.
    raise_flag(ipc::kUsageFlag);
    write_memory_file(*usage);
}

// May be called far more often than it samples: calls before the deadline return at once. A failed
// sample leaves the old memory file and is not repeated until the next deadline.
void keep_memory_fresh() {
    if (!memory_deadline.renew_if_passed(60s)) return;
    if (const auto usage = sample_usage()) write_memory_file(*usage);
}
