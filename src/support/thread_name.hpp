// Names the calling thread, as debuggers and the process's task list show it.
#pragma once

namespace tenquill::support {

// At most 15 bytes, which is what Linux keeps; a failure is ignored,
// since the name is for people reading a thread list only.
void name_current_thread(const char* name);

}  // namespace tenquill::support
