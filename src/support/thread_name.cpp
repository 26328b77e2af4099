/*
 * Hands the name to pthreads; the Apple variant takes no thread argument.
 */
#include "support/thread_name.hpp"

#include <pthread.h>

namespace tenquill::support {

void name_current_thread(const char* name) {
#if defined(__APPLE__)
  (void)pthread_setname_np(name);
#else
  (void)pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace tenquill::support
