// Default options and suppressions of the sanitizer runtimes, compiled into every program of a
// sanitizer build, so that a program runs alike wherever the checkout is and whoever runs it.
// Options given in the environment (ASAN_OPTIONS and so on) still take precedence.

#include KESTRIN_SANITIZER_SUPPRESSIONS_H

#define KESTRIN_SANITIZER_OPTIONS \
  extern "C" __attribute__((used, visibility("default"))) const char*

// No recovery: the first finding ends the program with a report, so a test that meets one fails.
KESTRIN_SANITIZER_OPTIONS __asan_default_options() {
  return "detect_leaks=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0";
}

KESTRIN_SANITIZER_OPTIONS __lsan_default_options() { return "print_suppressions=0"; }

KESTRIN_SANITIZER_OPTIONS __lsan_default_suppressions() { return kLsanSuppressions; }

KESTRIN_SANITIZER_OPTIONS __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

KESTRIN_SANITIZER_OPTIONS __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:print_suppressions=0";
}

KESTRIN_SANITIZER_OPTIONS __tsan_default_suppressions() { return kTsanSuppressions; }
