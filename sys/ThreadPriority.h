// Background work that must not compete with the GUI thread for the CPU.
#pragma once

// Lowers the calling thread's scheduling priority by `steps` nice levels
// (the rest of the process keeps its own). A thread cannot raise it again
// without privileges: call it only on a thread that ends with its work.
// False when the system refused.
bool LowerThisThreadsPriority(int steps);
