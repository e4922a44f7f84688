#pragma once
// The heap of a process that fills letters.

namespace platform {

// Lays out the heap for a command that fills letters. A fill touches some tens of megabytes
// of heap once (the template's parts and their trees, the host's answers, the letter's bytes);
// in 4 KB pages that is thousands of page faults, about a quarter of a whole single run. The
// heap is grown ahead in one piece that the kernel may back with large pages, and freed memory
// stays in it for the next letter rather than going back to the system. Call it first thing,
// before the process has much on its heap; a second call does nothing.
void PrepareHeapForLetters();

}  // namespace platform
