// Each producer writes one item's data files and then raises its flag.
#pragma once

// On ESXi 6.0 without an update the storage device and path listings must never be run. The
// modules then live on the copies that are already in /tmp.
extern bool ESXi60U0WA;
void get_esxi60_update_version();

void get_hdist_data();
void get_usb_dev();
void read_usb_log();
void get_nic_info();
void get_fc_data();
void get_sas_data();
void get_ent_data();
void get_sysmod_data();
void get_hfsys_data();
void get_hcswrun_data();
void get_hhswrun_data();
void bb_get_static_data();
