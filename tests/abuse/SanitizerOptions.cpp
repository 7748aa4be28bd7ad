// The abuse checks read the resident memory of a process, and the sanitizers hold freed memory
// back (a quarantine, pages they keep). In this program freed memory is handed back soon, so
// that a leak stands out from what the sanitizer keeps. Options set in ASAN_OPTIONS or
// TSAN_OPTIONS still win.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=4:thread_local_quarantine_size_kb=64:allocator_release_to_os_interval_ms=100";
}

extern "C" const char* __tsan_default_options() {
  return "allocator_release_to_os_interval_ms=100";
}
