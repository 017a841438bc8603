// Sanitizer settings of every fuzz target. Qt's libraries are built without
// frame pointers, so the fast unwinder that records where each allocation
// was made reads stray stack words past our own frames; every run then adds
// "new" stack traces and memory grows until libFuzzer stops with
// out-of-memory after a few hundred thousand inputs. Two frames still name
// the allocating function and keep the record bounded.
extern "C" const char *__asan_default_options() { return "malloc_context_size=2"; }
