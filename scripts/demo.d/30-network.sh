nics=$enterprise.18.2.3.1.1
nics_are_served() { [[ $(walk $nics.39) == *STRING* ]]; }
set_link() { sed -i "/\"$1\"/{n;s/\"link\": [a-z]*/\"link\": $2/}" "$server/devices/nic.json"; }

heading "Network adapters: models and conditions (the fourth was never plugged in)"
await nics_are_served
walk $nics.39
walk $nics.12

heading "The cable of vmnic1 is pulled: trap 18012, and the group's condition is 4 (failed)"
set_link vmnic1 false
show_trap $enterprise.0.18012
walk $enterprise.18.1.3

heading "It is plugged in again: trap 18011, and the condition is 2 (ok)"
set_link vmnic1 true
await grep -F "OID: $enterprise.0.18011" "$server/log/traps"
walk $enterprise.18.1.3
