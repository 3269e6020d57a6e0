// Settings of the sanitizer runtimes for every test program, built in so that they hold however
// the tests are started (ctest, by hand, or a debugger). Unused in builds without sanitizers.

extern "C" {

const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1";
}

const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1";
}

const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

// Qt, fontconfig and the GL stack keep process-lifetime allocations on purpose.
const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libQt6Gui\n"
           "leak:libQt6Core\n"
           "leak:libQt6Widgets\n"
           "leak:libdbus\n"
           "leak:libglib\n";
}

}  // extern "C"
