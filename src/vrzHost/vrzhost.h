// The host group: the operating system's identity, file systems, memory and software.
#pragma once

// Takes the identity that is served from then on. Call it before the first fork.
void init_distro();

void init_vrzHost();
