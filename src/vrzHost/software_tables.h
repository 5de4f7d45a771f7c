// The tables of installed and running software.
#pragma once

void init_vrzHostTables();
