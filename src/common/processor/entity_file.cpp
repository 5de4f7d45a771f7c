#include "common/processor/entity_file.h"

#include "common/files.h"
#include "common/processor/processor_address.h"
#include "common/text.h"
#include "common/timing.h"
#include "common/utils.h"

namespace {

constexpr char kDocument[] = R"(<vmw_ent_mib version="1.0">
<logical>
<Descr>BMC SNMP Management Agent</Descr>
<Type>1.3.6.1.2.1</Type>
<Community>%s</Community>
<TAddress>%s</TAddress>
<TDomain>1.3.6.1.2.1.100.1.%d</TDomain>
<ContextEngineID>None</ContextEngineID>
<ContextName>None</ContextName>
</logical>
</vmw_ent_mib>
)";

Deadline timeToUpdateZelIP;

}  // namespace

int update_ent_mib_xml() {
    if (!timeToUpdateZelIP.renew_if_passed(1800s)) return 0;
    const auto ipv6 = get_Zel_IPv6();
    const auto ipv4 = get_Zel_IPv4();
    if (!ipv4) return 1;
    const bool over_ipv6 = *ipv4 == "0.0.0.0";
    const auto& address = over_ipv6 ? ipv6 : ipv4;
    if (!address) return 0;

    // The domains of UDP over IPv4 and over IPv6 end in 1 and 2.
    const std::string document =
        format(kDocument, xml_escaped(community_setting("TOVHELPER_COMMUNITY")).c_str(),
               address->c_str(), over_ipv6 ? 2 : 1);
    if (replace_file(ent_mib_file, document)) return 0;
    tov_syslog("Failed to create file %s\n", ent_mib_file);
    return 1;
}
