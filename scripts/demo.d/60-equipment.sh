heading "NVMe disks: locations and temperatures"
walk $enterprise.1.2.23.1.1.11
walk $enterprise.1.2.23.1.1.9

heading "An NVMe disk overheats"
sed -i 's/"temperature": 40/"temperature": 78/' "$server/devices/nvme.json"
show_trap $enterprise.0.1015

heading "The dual-SD boot module loses a card"
echo "2016:03:02:10:00:00:7:Redundancy lost active card SD0" \
    >>"$server/root/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1"
show_trap $enterprise.0.1012
