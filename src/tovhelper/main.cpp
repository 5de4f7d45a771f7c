// tovhelper: one start makes three processes, the collector, the health-log feeder and the SNMP
// sub-agent. Each stops only on a signal of its own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bb/feeder.h"
#include "collector/collector.h"
#include "collector/producers.h"
#include "common/commands.h"
#include "common/hardware/pci.h"
#include "common/hardware/smbios.h"
#include "common/hardware/supported_system.h"
#include "common/host/os_type.h"
#include "common/host/software_table.h"
#include "common/instance.h"
#include "common/process_name.h"
#include "common/processor/channel.h"
#include "common/snmp.h"
#include "common/timing.h"
#include "common/utils.h"
#include "platform/platform.h"
#include "tovhelper/modules.h"
#include "transports/snmpQVZELDomain.h"
#include "vrzHost/vrzhost.h"

// The library's AgentX session, while one is open. It is in no installed header.
extern "C" netsnmp_session* main_session;

namespace {

constexpr char kProgram[] = "tovhelper";
constexpr int kZelGeneration = 4;

constexpr char kUsage[] =
    "usage: tovhelper [-D<tokens>] [-f] [-L]\n"
    "\t-f      Do not fork() from the calling shell.\n"
    "\t-DTOKEN[,TOKEN,...]\n"
    "\t\tTurn on debugging output for the given TOKEN(s).\n"
    "\t\tWithout any tokens specified, it defaults to printing\n"
    "\t\tall the tokens (which is equivalent to the keyword 'ALL').\n"
    "\t\tYou might want to try ALL for extremely verbose output.\n"
    "\t\tNote: You can't put a space between the -D and the TOKENs.\n"
    "\t-I<interval>\n"
    "\t\tThe <interval> parameter indicates how often performance data\n"
    "\t\twill be logged to Vizoz Uva:\n"
    "\t\t\t0 = do not log any performance counters (default)\n"
    "\t\t\t1 = log performance counters every minute\n"
    "\t\t\t2 = log performance counters every 10 minutes\n"
    "\t\t\t3 = log performance counters every hour\n"
    "\t-L\tDo not open a log file; print all messages to stderr.";

struct Options {
    bool foreground = false;
    int bb_interval = 0;  // accepted for the sake of existing start-up scripts
};

[[noreturn]] void exit_with_usage() {
    std::puts(kUsage);
    std::exit(0);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int letter = 0; (letter = getopt(argc, argv, "D:fLOI:AS")) != -1;) {
        switch (letter) {
            case 'D':
                debug_register_tokens(optarg);
                snmp_set_do_debugging(1);
                break;
            case 'f':
                options.foreground = true;
                snmp_enable_stderrlog();
                break;
            case 'L':
                break;
            case 'S':
                tov_syslog("tov ver %s: Running check for supported server...", TOVVERSION);
                std::exit(check_supported_system(kZelGeneration) ? 0 : 1);
            case 'I':
                options.bb_interval = parse_int(optarg).value_or(0);
                if (options.bb_interval < 0 || options.bb_interval > 3) exit_with_usage();
                break;
            default:
                std::fprintf(stderr, "unknown option %c\n", letter);
                exit_with_usage();
        }
    }
    return options;
}

// With no handler at all the library would fall back on standard error.
void silence_library_log() {
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
}

void send_library_log_to_syslog() {
    netsnmp_log_handler* log = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    if (log == nullptr) return;
    log->handler = [](netsnmp_log_handler*, int priority, const char* text) noexcept {
        platform::syslog(kProgram, LOG_DAEMON, priority, text);
        return 1;
    };
}

// Everything that the later processes inherit.
void gather_inventory() {
    init_osType();
    if (PCIinit() < 0)
        tov_syslog("tov PCI initialization failed. Some functionality may not exist.");
    usb_init();
    get_hdist_data();
    init_distro();
    get_sysmod_data();
    init_sw_installed_table();
    tov_systemCmd("mkdir -p /etc/config/ent_mib");
}

void daemonise() {
    tov_syslog("tov ver %s: Configuring tovhelper to log to VMware syslog....", TOVVERSION);
    send_library_log_to_syslog();
    if (netsnmp_daemonize(/*quit_immediately=*/1, /*stderr_log=*/0) != 0) std::exit(255);
}

void configure_library() {
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, "qvzel:");
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);  // sub-agent
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_LOG_TIMESTAMP, 1);
    // SIGALRM would interrupt the wait, which the main loop takes as the order to stop.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    // A read-only sub-agent has no state to keep, and it knows its objects by number.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    setenv("MIBS", "", 1);
    setenv("MIBDIRS", "", 1);
}

void connect_to_master() {
    init_agent(kProgram);
    // After init_agent, which sets defaults of its own. The ping interval is also the pause
    // between attempts to reconnect.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_TIMEOUT, 120'000'000);
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 15);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, 10);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, 0);
    netsnmp_qvzel_ctor();
    init_snmp(kProgram);
}

void run_sub_agent() {
    connect_to_master();
    init_tov_modules();
    send_easy_trap(SNMP_TRAP_COLDSTART, 0);
    snmp_log(LOG_INFO, "---- tov done with initialize...\n");
    run_tov_loop();
    // The library says goodbye to the master and waits for the answer as long as for any request,
    // minutes, and longer than the next start waits for this one. A silent processor gives none.
    if (main_session != nullptr) {
        main_session->timeout = std::chrono::microseconds(kReplyTimeout).count();
        main_session->retries = 0;
    }

    deinit_tov_modules();
    snmp_shutdown(kProgram);
    // Under the work-around the next start could not list the storage devices again.
    if (!ESXi60U0WA) tov_systemCmd("rm -f /tmp/tov*.txt", Patience::clean_up);
    tov_syslog("tov ver %s: tovhelper has shutdown.", TOVVERSION);
}

}  // namespace

int main(int argc, char** argv) {
    restore_child_signal();
    syslog_tags = {kProgram, "tov-kiv"};
    silence_library_log();
    const Options options = parse_options(argc, argv);

    SmBiosInit(/*smbiosOnly=*/false);
    if (!system_is_supported(kZelGeneration)) {
        tov_syslog("tov ver %s: Server not supported.", TOVVERSION);
        return 1;
    }
    tov_syslog("tov ver %s: Supported server detected.", TOVVERSION);

    // Before any file is removed, and because the master refuses what another session has
    // registered.
    const auto only_agent = InstanceLock::take(main_process_name, kTimeToStop);
    if (!only_agent) {
        tov_syslog("tov ver %s: Another tovhelper is still running.", TOVVERSION);
        return 1;
    }
    tov_clear_data();
    install_stop_handlers();
    gather_inventory();

    set_process_name(collector_process_name);
    tov_collector_daemon(/*detached=*/!options.foreground);
    set_process_name(main_process_name);

    configure_library();
    if (!options.foreground) daemonise();
    snmp_log(LOG_INFO, "tov ver %s is running...\n", TOVVERSION);

    set_process_name(bb_process_name);
    bb_main_daemon();
    set_process_name(main_process_name);

    run_sub_agent();
    return 0;
}
