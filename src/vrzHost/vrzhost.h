// The host group: the operating system's identity, file systems, memory and software.
#pragma once

// Takes the identity, if it is there yet. Call it before the first fork.
void init_distro();

void init_vrzHost();
