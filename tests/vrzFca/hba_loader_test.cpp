/*
 * Checks how the loader reads its configuration, loads the vendor libraries it names, and passes
 * adapter calls on to them. The calls run in the order load, count, open, use, free, and a handle
 * is good only between open and free. The parser is tested on plain text, the rest on a simulated
 * host.
 */
#include "vrzFca/data_access/hba_loader.h"

#include "tests/support/sample_host.h"

namespace {

const std::string kConf = "root/opt/diri/hba.conf";
const std::string kVendorLine = "heron /usr/lib/vendor/libheronhba.so\n";

TEST(HbaLoader, ReadsNamesAndPathsFromTheConfiguration) {
    std::vector<std::string> found;
    // A line needs both a name and a path, so the first five give nothing. A name may hold a
    // blank, as "b b" does, while a remark, a carriage return or a semicolon ends the path. The
    // path of 256 characters, a slash and 255 more, is refused.
    for (const auto& library : parse_hba_conf("# a /comment.so\n"
                                              "\n"
                                              "oneword\n"
                                              " /nameless.so\n"
                                              "pathless \t \n"
                                              "a /lib/a.so   # remark\n"
                                              "b b\t\t  /lib/b-1_x.so\r\n"
                                              "long /" +
                                              std::string(255, 'x') +
                                              "\n"
                                              "c /lib/c.so;reboot")) {
        found.push_back(library.LibraryName + "=" + library.LibraryPath);
    }
    EXPECT_THAT(found, testing::ElementsAre("a=/lib/a.so", "b b=/lib/b-1_x.so", "c=/lib/c.so"));

    std::string many;
    for (int i = 0; i < 40; ++i) many += kVendorLine;
    // Equal lines are not merged; the list simply stops at 32 of the 40.
    EXPECT_EQ(parse_hba_conf(many).size(), 32U);
}

TEST(HbaLoader, TakesTheFirstConfigurationThatOpens) {
    SampleHost host;
    host.remove(kConf);
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);

    host.write("root/opt/qv/qv-fc/qv-hba.conf", kVendorLine);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 1U);
    HBA_FreeLibrary();

    // This file is tried before the one written above. It opens, so the search ends there,
    // although it lists no library and leaves no adapters.
    host.write("root/opt/qvn/qvn-fc/qvn-hba.conf", "");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0U);
}

TEST(HbaLoader, ALibraryThatDoesNotStartHasNoAdapters) {
    SampleHost host;
    for (const char* call : {"\"register\"", "\"version\"", "\"load\""}) {
        host.set_device("fc", "/failing", call);
        // A vendor library that fails does not fail the load as a whole; it only adds no adapters.
        ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
        EXPECT_EQ(HBA_GetNumberOfAdapters(), 0U) << call;
        EXPECT_EQ(HBA_CheckLibrary(1).status, HBA_STATUS_ERROR) << call;
    }
}

TEST(HbaLoader, HandlesLeadToTheOwningLibrary) {
    SampleHost host;
    // The first library cannot be loaded, and must not keep the second from being reached.
    host.write(kConf, "gone /usr/lib/vendor/libgone.so\n" + kVendorLine);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1U);
    EXPECT_EQ(HBA_GetAdapterName(0), "heron-0");
    EXPECT_EQ(HBA_GetAdapterName(1), std::nullopt);
    EXPECT_EQ(HBA_GetLibraryPath(0)->LibraryPath, "/usr/lib/vendor/libheronhba.so");
    EXPECT_EQ(HBA_OpenAdapter("heron-9"), 0U);

    const HBA_HANDLE handle = HBA_OpenAdapter("heron-0");
    // The upper 16 bits of a handle hold the library's number, by which later calls find their
    // library.
    ASSERT_EQ(handle >> 16, 1U);
    EXPECT_EQ(HBA_OpenAdapter("heron-0"), 0U) << "the vendor refuses a second open";
    HBA_PORTATTRIBUTES port{};
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, 1, &port), HBA_STATUS_OK);
    EXPECT_EQ(port.PortWWN.back(), 2);
    EXPECT_EQ(HBA_GetAdapterPortAttributes(1, 1, &port), HBA_STATUS_ERROR);
    // A library number of 32 is refused as an invalid handle, while the handle 1 above, whose
    // upper half is 0, gives the plain error.
    EXPECT_EQ(HBA_GetAdapterPortAttributes(32 << 16, 1, &port), HBA_STATUS_ERROR_INVALID_HANDLE);
    // Entry points that the vendor left null.
    EXPECT_EQ(HBA_GetPortAttributesByWWN(handle, port.PortWWN, &port), HBA_STATUS_ERROR);
    // Gives no result to check; the call only has to return.
    HBA_RefreshInformation(handle);

    // The failure is reported, but the library counts as unloaded all the same: the old handle
    // gives an error and the adapter no longer opens.
    host.set_device("fc", "/failing", "\"free\"");
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, 1, &port), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_OpenAdapter("heron-0"), 0U);
}

}  // namespace
