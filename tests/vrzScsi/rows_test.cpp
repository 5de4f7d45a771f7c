// The two tables together, on a clock that the test moves.
#include "vrzScsi/data_access/rows.h"

#include "common/ipc_files.h"
#include "common/os_type.h"
#include "common/pci.h"
#include "mib/table.h"
#include "sim/platform/drivers.h"
#include "tests/support/sample_host.h"
#include "vrzScsi/vrzScsi.h"

namespace {

class SasRows : public testing::Test {
protected:
    SasRows() {
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
        init_agent("test");
        PCIinit();
        init_vrzScsi();
    }

    SampleHost host;
};

// The next poll forgets the drive, and nobody would ever have heard of it.
TEST_F(SasRows, PollForTheControllerTableAlsoReportsAMissingDrive) {
    host.set_device("sas", "/devices/sas/present", "false");
    mib::reload_table(vrzSasHbaTable_oid());
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionOk);
    platform::sleep(120s);
    mib::reload_table(vrzSasHbaTable_oid());
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionFailed);
}

// A dying drive makes requests time out, so a poll can outlast its own interval.
TEST_F(SasRows, SlowPollIsReportedBeforeTheNextOneForgetsTheDrive) {
    isVMwareESXi_5 = kEsxi6x;
    replace_file(ipc::kSasAdapters, "vmhba1 mpt2sas sas.5a51000000001000 (0000:05:00.0)\n");
    replace_file(ipc::kSasPaths, "sas.5a51000000001000-sas.44-dying:\n");
    touch_file(ipc::kSasFlag);
    host.write("root/vmfs/devices/disks/dying", "");
    sim::add_driver([](const std::string& node, unsigned long, void*) -> std::optional<int> {
        if (node.ends_with("/dying")) platform::sleep(180s);
        return std::nullopt;
    });
    host.set_device("sas", "/devices/sas/present", "false");
    platform::sleep(120s);
    mib::reload_table(vrzSasHbaTable_oid());
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionFailed);
}

TEST_F(SasRows, HookPollsEvenAfterARecentPollAndReleasesHalfASetOfListings) {
    platform::sleep(120s);
    mib::reload_table(vrzSasPhyDrvTable_oid());
    host.set_device("sas", "/devices/sas/predicts_failure", "true");
    touch_file(ipc::kSasAdapters);
    touch_file(ipc::kSasFlag);
    check_sasdrv_status();
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionDegraded);
    EXPECT_FALSE(file_exists(ipc::kSasAdapters) || file_exists(ipc::kSasFlag));
}

}  // namespace
