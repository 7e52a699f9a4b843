#pragma once
// While one lives, no thread can be made in this process: a new thread's default stack is larger
// than any address space holds, so its creation fails as it does when a game's address space limit
// leaves no room for one more stack. Made and ended on a test's own thread, with no other thread
// of the test being started meanwhile.

#include <pthread.h>

#include <cstddef>

class ThreadShortage {
public:
    ThreadShortage()
    {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t{1} << 46);
        m_set = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~ThreadShortage()
    {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    ThreadShortage(const ThreadShortage&) = delete;
    ThreadShortage& operator=(const ThreadShortage&) = delete;
    bool Set() const { return m_set; }

private:
    pthread_attr_t m_saved;
    bool m_set = false;
};
