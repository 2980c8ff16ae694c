// Run-time options of a sanitizer build (QUARLEN_SANITIZE), compiled into every program of that build:
// the tests, quarlen, quarlen-cli (which the tests start) and the benchmarks. However a program is
// started, its first report stops it with exit status 66, which none of the programs gives otherwise
// (quarlen-cli exits 1 on an error and 2 on bad usage). Options given in ASAN_OPTIONS, UBSAN_OPTIONS
// or TSAN_OPTIONS are applied after these and override them.

#ifndef QUARLEN_TSAN_SUPPRESSIONS
#error "QUARLEN_TSAN_SUPPRESSIONS names the ThreadSanitizer suppressions file"
#endif

extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "halt_on_error=1:exitcode=66:detect_leaks=1";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
    return "halt_on_error=1:exitcode=66:print_stacktrace=1";
}

__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=" QUARLEN_TSAN_SUPPRESSIONS;
}
}
