// Which hypervisor this is. Set once, before any fork.
#pragma once

enum EsxiLevel : int {
    kEsxiOther = 0,
    kEsxi50 = 1,
    kEsxi51 = 2,
    kEsxi5x = 3,
    kEsxi6x = 4,
};

extern bool isVMwareHypervisor;
extern bool isVMwareClassic;
extern EsxiLevel isVMwareESXi_5;

void init_osType();
