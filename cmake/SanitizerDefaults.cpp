// Run-time defaults of every executable in the sanitizer build (added by
// orvek_sanitizer_defaults in cmake/OrvekModules.cmake); ASAN_OPTIONS still overrides each one.
//
// intercept_tls_get_addr=0. GCC 12's run-time records where each thread-local block of a
// dlopen'ed library lies when a thread first uses it, so that the exit-time leak check can scan
// it. For a block that starts 16 bytes into a page it takes the 16 bytes before the block as a
// header {size, start} that older C libraries wrote there; under the address sanitizer those bytes
// are its own allocator's chunk header. A small block landing there (the GL driver's shader
// compiler keeps 24 bytes per thread) is then recorded as about 100 GB starting near address 0,
// and the leak check's tracer dies on it at exit ("Tracer caught signal 11"): a passing test
// fails, only because of where earlier allocations left the heap (working directory,
// environment, processor). Every other block is recorded with size 0 and never scanned; they and
// what they point to are reached through the C library's thread tables like any heap block, so
// the leak check loses nothing without the interception.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
