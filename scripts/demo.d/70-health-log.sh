heading "The health log: the first record of each kind, as the processor decodes it"
await grep '^OS Logical Disk Usage' "$server/log/health"
awk -F: '!/^#/ && !seen[$1]++' "$server/log/health"

heading "A datastore fills up, and the feeder logs its new level"
sed -i 's/75%/97%/' "$server/listings/df-u.txt"
await grep 'Volume Utilization=97' "$server/log/health"
grep -m 1 'Volume Utilization=97' "$server/log/health"
