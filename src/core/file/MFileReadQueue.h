#pragma once
// The queue of a file-read task: its requests in the order they are read. It holds pointers and
// owns no request; its task reads and changes it under the task's request mutex.
//
// A sorter may keep the queue in two parts, the requests it puts ahead and those behind them, and
// move one request between the parts in constant time however long the queue is: the resource
// cache puts the reads somebody waits for ahead of mere prefetches, one request at a time, as it is
// queued or as its entry gains or loses its last reference. A request queued comes behind.
//
// A place (an iterator) stays where it is while requests come and go: a place a request left is
// kept for the next request, holding null until then, instead of being freed. So a place a sorter
// noted may always be looked at again: it holds that request while the request is queued, and null
// or another request after. Queueing allocates only when the queue grows longer than it has been.
//
// A sorter may also reorder the requests through the iterators (std::reverse, std::stable_partition);
// the two parts are then only where they were, around other requests.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <list>
#include <type_traits>

struct MFileReadRequest;

class MFileReadQueue {
    struct Place {
        MFileReadRequest* request = nullptr;
        bool ahead = false;
    };
    using Places = std::list<Place>;

public:
    // Over the requests in order; a request may be replaced through a (non-const) iterator.
    template <bool Const>
    class Iterator {
        using At = std::conditional_t<Const, Places::const_iterator, Places::iterator>;

    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = MFileReadRequest*;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, MFileReadRequest* const*, MFileReadRequest**>;
        using reference = std::conditional_t<Const, MFileReadRequest* const&, MFileReadRequest*&>;

        Iterator() = default;
        reference operator*() const { return m_at->request; }
        Iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator was = *this;
            ++m_at;
            return was;
        }
        Iterator& operator--()
        {
            --m_at;
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator was = *this;
            --m_at;
            return was;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_at == b.m_at; }

    private:
        friend class MFileReadQueue;
        explicit Iterator(At at) : m_at(at) {}
        At m_at;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    MFileReadQueue() = default;
    MFileReadQueue(std::initializer_list<MFileReadRequest*> requests);
    MFileReadQueue(const MFileReadQueue&) = delete;
    MFileReadQueue& operator=(const MFileReadQueue&) = delete;

    iterator begin() { return iterator(m_places.begin()); }
    iterator end() { return iterator(m_places.end()); }
    const_iterator begin() const { return const_iterator(m_places.begin()); }
    const_iterator end() const { return const_iterator(m_places.end()); }
    bool empty() const { return m_places.empty(); }
    size_t size() const { return m_places.size(); }
    MFileReadRequest* front() const { return m_places.front().request; }
    MFileReadRequest* back() const { return m_places.back().request; }

    // Queues at the end, behind.
    void push_back(MFileReadRequest* request);
    void pop_front();
    iterator erase(iterator at);
    iterator erase(iterator first, iterator last);
    void clear();

    // Moves a request behind to the end of those ahead; one ahead stays where it is.
    void PutAhead(iterator at);
    // Moves a request ahead to the start of those behind; one behind stays where it is.
    void PutBehind(iterator at);

private:
    // Keeps the place for a later request.
    void Vacate(Places::iterator at);

    Places m_places;
    Places m_vacant;
    // The first place behind, or the end when none is.
    Places::iterator m_behind = m_places.end();
};
