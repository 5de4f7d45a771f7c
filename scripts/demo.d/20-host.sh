heading "The host's operating system"
walk $enterprise.11.2.2

# A table that is asked before the collector has listed its rows stays empty for a while.
show_column() {
    await column_has_rows "$1"
    walk "$1"
}
column_has_rows() { [[ $(walk "$1") == *STRING* ]]; }

heading "File systems"
show_column $enterprise.11.2.4.1.1.2

heading "Running programs"
show_column .1.3.6.1.2.1.25.4.2.1.4

heading "Installed packages"
walk .1.3.6.1.2.1.25.6.3.1.2

heading "Entities: the server, the host's SNMP agent, and the file that names the processor's"
walk .1.3.6.1.2.1.47.1.1.1.1.2
show_column .1.3.6.1.2.1.47.1.2.1.1.2
await test -s "$server/root/etc/config/ent_mib/tov.xml"
grep -v Community "$server/root/etc/config/ent_mib/tov.xml"
