// Returning freed heap memory to the system.
#pragma once

namespace qmk::platform {

// Gives the system back the whole pages of heap memory that are free. The C
// library keeps freed memory for reuse by the arena it came from: a large
// tree built on one thread and freed while another thread builds its
// replacement would otherwise stay resident beside it.
void ReturnFreedMemory();

}  // namespace qmk::platform
