#pragma once
// Memory the program has freed handed back to the system: after a long burst of work (a list
// downloaded page by page) the allocator keeps the freed memory of every thread that took part,
// and the program would go on holding it.
namespace velk {

// Hands the freed memory back, on a thread of its own (it walks the whole heap).
void releaseFreedMemory();

} // namespace velk
