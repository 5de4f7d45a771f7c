sata_disks=$enterprise.14.2.4.1.1
sata_disks_are_served() { [[ $(walk $sata_disks.3) == *STRING* ]]; }

heading "SATA disks: models, and the hours that an SSD has left"
await sata_disks_are_served
walk $sata_disks.3
walk $sata_disks.22

heading "The path to a SATA disk goes dead: trap 14004, and the group's condition is 4 (failed)"
sed -i '/^sata.*TERN2000HD/,/^$/s/State: active/State: dead/' \
    "$server/listings/localcli-storage-core-path-list.txt"
show_trap $enterprise.0.14004
walk $enterprise.14.1.3
