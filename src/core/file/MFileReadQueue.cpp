/*
 * A queue of read requests kept as a list of places, split into an ahead part at the front and a
 * behind part starting at m_behind. Emptied places move to a vacant list for reuse, so push_back
 * allocates only when none is vacant.
 */
#include "src/core/file/MFileReadQueue.h"

MFileReadQueue::MFileReadQueue(std::initializer_list<MFileReadRequest*> requests)
{
    for (MFileReadRequest* request : requests)
        push_back(request);
}

void MFileReadQueue::push_back(MFileReadRequest* request)
{
    if (m_vacant.empty())
        m_places.emplace_back();
    else
        m_places.splice(m_places.end(), m_vacant, m_vacant.begin());
    const Places::iterator at = std::prev(m_places.end());
    at->request = request;
    at->ahead = false;
    // m_behind at end means no place is behind yet, so the new place becomes the first behind.
    if (m_behind == m_places.end())
        m_behind = at;
}

void MFileReadQueue::Vacate(Places::iterator at)
{
    if (at == m_behind)
        m_behind = std::next(at);
    at->request = nullptr;
    at->ahead = false;
    m_vacant.splice(m_vacant.end(), m_places, at);
}

void MFileReadQueue::pop_front() { Vacate(m_places.begin()); }

MFileReadQueue::iterator MFileReadQueue::erase(iterator at)
{
    const Places::iterator next = std::next(at.m_at);
    Vacate(at.m_at);
    return iterator(next);
}

MFileReadQueue::iterator MFileReadQueue::erase(iterator first, iterator last)
{
    while (first != last)
        first = erase(first);
    return last;
}

void MFileReadQueue::clear()
{
    while (!m_places.empty())
        pop_front();
}

void MFileReadQueue::PutAhead(iterator at)
{
    if (at.m_at->ahead)
        return;
    // The first place behind becomes the last ahead where it is.
    if (at.m_at == m_behind)
        m_behind = std::next(m_behind);
    else
        m_places.splice(m_behind, m_places, at.m_at);
    at.m_at->ahead = true;
}

void MFileReadQueue::PutBehind(iterator at)
{
    if (!at.m_at->ahead)
        return;
    m_places.splice(m_behind, m_places, at.m_at);
    // It now sits at the front of the behind part, so it becomes the new m_behind.
    m_behind = at.m_at;
    at.m_at->ahead = false;
}
