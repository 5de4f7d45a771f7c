heading "Fibre Channel ports: world-wide names and status (2 is ok)"
walk $enterprise.16.2.7.1.1.12
walk $enterprise.16.2.7.1.1.4

heading "The second port loses its link: trap 16028 with status 7"
sed -i '/10007a5100000a02/s/"state": 2/"state": 6/' "$server/devices/fc.json"
show_trap $enterprise.0.16028
