heading "SAS: the controller, and its drives' locations and models"
walk $enterprise.5.5.1
walk $enterprise.5.5.2.1.1.3
walk $enterprise.5.5.2.1.1.4

heading "A SAS drive predicts its failure: trap 5022, and the group's condition is 3 (degraded)"
sed -i '/PLV0001/,/}/s/"predicts_failure": false/"predicts_failure": true/' \
    "$server/devices/sas.json"
show_trap $enterprise.0.5022
walk $enterprise.5.1.3
