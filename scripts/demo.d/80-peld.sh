heading "A server with a generation-5 processor: enabling the trap relay"
relay=$work/relay
tovsim up "$relay" --generation 5 --speed 10
tovsim run "$relay" peld -E
await grep -F "BMC Reverse Proxy Connected." "$relay/log/syslog"

heading "A notification from the processor reaches the host's trap target as an SNMPv1 trap"
tovsim notify "$relay" $enterprise.0.9001 $enterprise.99.1.0 s "Fan 3 has failed"
await grep -F "Fan 3 has failed" "$relay/log/traps"
grep -F -A 2 "SNMP v1" "$relay/log/traps"

heading "Setting the interval of the periodic test trap"
tovsim run "$relay" tov_esxcli -e 5 M
tovsim run "$relay" tov_esxcli -s
