#pragma once
// The thread that makes and joins the threads the game needs while it plays, in the stead of the
// main thread. Making or joining a thread waits for the C library's loader while another thread
// loads or unloads a library: a movie's decode thread loading the FFmpeg module (some 140
// libraries, a good part of a second to map and relocate), a request worker loading the HTTP
// module, or either module's unloader a few seconds after its last use. The maker waits there;
// the frame does not. It lives as long as the process and is made at start-up (Start), before
// any other thread can be loading a library; the first hand-over makes it otherwise.
//
// A body handed over runs on a thread of its own as soon as the maker has made it, and the maker
// joins that thread once the body has returned. A thread that cannot be made now (no resources)
// is tried again every 10 ms; if its owner lets it go meanwhile (`letGo`), its `abandon` runs
// instead, on the maker. At the process's end each body with a `stop` is told to end and joined;
// a body without one (a worker that serves until the process ends) is left running.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace MThreadMaker {

struct Handing {
    std::function<void()> body;
    // Set by the owner when it no longer needs the body run; kept alive with the entry. None: the
    // body is always run.
    std::shared_ptr<const std::atomic<bool>> letGo;
    std::function<void()> abandon; // on the maker, instead of a body let go before it ran
    std::function<void()> stop;    // at the process's end: makes the body return soon
};

// Makes the maker now, if it is not made yet.
void Start();
// Any thread; waits for nothing but the maker's list, which the maker never holds while it makes
// or joins a thread. Throws std::bad_alloc (nothing handed over) when the entry cannot be had.
void Hand(Handing handing);
// The bodies let go of (their `letGo` set) that have not returned yet.
size_t CountLetGoRunning();

} // namespace MThreadMaker
