// Frees decoder state on a thread of its own. A closed decoder hands its
// frame pools back to the system, and unmapping memory waits for the
// process's memory-map lock, which the other decoders of a grid take at
// every page they fault in: a pane closed on the UI thread waited tens of
// milliseconds there. What is handed over is plain codec memory, owned by
// nobody else once given.
//
// Any thread. At process end the queue is emptied before the thread ends.
#pragma once

#include "media/AvPtr.h"

#include <memory>

// The object is destroyed on the disposer thread, soon.
void DisposeLater(std::shared_ptr<void> pObject);

template <class T, class D>
void DisposeLater(std::unique_ptr<T, D> pObject)
{
    if (pObject)
        DisposeLater(std::shared_ptr<void>(std::move(pObject)));
}
