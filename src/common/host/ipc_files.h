// The files through which the processes of tovhelper meet. The collector writes an item's data
// files and then its flag; the consumer reads the data and removes the flag.
#pragma once

#include <chrono>

namespace ipc {

// How often the collector makes the host's listings (modules, file systems, processes), and how
// long the tables that read them keep their rows: no longer, so that a fresh one waits at each
// load.
inline constexpr std::chrono::seconds kHostListingPeriod{120};

inline constexpr char kDistro[] = "/tmp/tov-distro.txt";
inline constexpr char kDistroFlag[] = "/tmp/tovdist.done";

inline constexpr char kUsbDevices[] = "/tmp/tov-usb1.txt";
inline constexpr char kUsbDevicesFlag[] = "/tmp/tovusbd.done";
inline constexpr char kUsbLogDeviceName[] = "/tmp/tov-usbdevname.txt";
inline constexpr char kUsbLog[] = "/tmp/tov-usb3.txt";
inline constexpr char kUsbLogFlag[] = "/tmp/tovusb.done";

inline constexpr char kUsage[] = "/tmp/tov-bbUsg.txt";
inline constexpr char kUsageFlag[] = "/tmp/tovbb.done";
inline constexpr char kMemory[] = "/tmp/tov-mem.txt";
inline constexpr char kMemoryLock[] = "/tmp/vrzhomem";  // held by the reader

inline constexpr char kVswitches[] = "/tmp/tov-vsw.txt";
inline constexpr char kIpInterfaces[] = "/tmp/tov-ip.txt";
inline constexpr char kIpv4Addresses[] = "/tmp/tov-ipv4.txt";
inline constexpr char kIpv6Addresses[] = "/tmp/tov-ipv6.txt";
inline constexpr char kRoutes[] = "/tmp/tov-route.txt";
inline constexpr char kNics[] = "/tmp/tov-nic-list.txt";
inline constexpr char kNicFlag[] = "/tmp/tovnic.done";

inline constexpr char kFcAdapters[] = "/tmp/tov-fc.txt";
inline constexpr char kFcFlag[] = "/tmp/tovfc.done";

inline constexpr char kSasPaths[] = "/tmp/tov-sas.txt";
inline constexpr char kSasAdapters[] = "/tmp/tov-sas2.txt";
inline constexpr char kSasFlag[] = "/tmp/tovsas.done";

inline constexpr char kSataDevices[] = "/tmp/tov-sata-dev.txt";
inline constexpr char kSataDisks[] = "/tmp/tov-sataDisk.txt";
inline constexpr char kIdeFlag[] = "/tmp/tovide.done";

inline constexpr char kEntity[] = "/tmp/tov-ent.txt";
inline constexpr char kEntityFlag[] = "/tmp/tovent.done";
inline constexpr char kHostSnmpConfiguration[] = "/etc/vmware/snmp.xml";  // what it reflects

inline constexpr char kModules[] = "/tmp/tov-sysmod.txt";
inline constexpr char kModulesFlag[] = "/tmp/tovsysmd.done";

inline constexpr char kFileSystems[] = "/tmp/tov-fsys.txt";
inline constexpr char kFileSystemsFlag[] = "/tmp/tovfsys.done";

inline constexpr char kSwRunning[] = "/tmp/tov-swrun.txt";
inline constexpr char kSwRunningFlag[] = "/tmp/tovvrzsw.done";
inline constexpr char kHrSwRun[] = "/tmp/tov-hrswrun.txt";
inline constexpr char kHrSwRunFlag[] = "/tmp/tovhrsw.done";

inline constexpr char kStaticRequest[] = "/tmp/bbstatic";  // made by the feeder
inline constexpr char kDrivers[] = "/tmp/tov-bbDrv.txt";
inline constexpr char kServices[] = "/tmp/tov-bbSvc.txt";
inline constexpr char kStaticFlag[] = "/tmp/tov.done";

}  // namespace ipc
