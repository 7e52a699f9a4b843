#include <cstdio>

// Placeholder entry until the main loop lands: it says what the engine can do so far.
int main()
{
    std::fprintf(stderr, "orvek: engine skeleton; nothing to run yet.\n");
    return 0;
}
