/*
 * Asks glibc to trim its heap from a pool thread; elsewhere does nothing.
 */
#include "platform/freed_memory.h"

#include <QThreadPool>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velk {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

} // namespace velk
