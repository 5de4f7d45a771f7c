// The host's memory, from the collector's memory line.
#pragma once

// In MB.
struct MemoryFigures {
    int TotalPhysMemSz = 0;
    int FreePhysMemSz = 0;
    int TotalPagingMemSz = 0;  // reserved by the kernel
    int FreePagingMemSz = 0;   // not reserved
};

// Takes the collector's line when there is a new one. Returns the latest figures.
MemoryFigures update_mem_info();
