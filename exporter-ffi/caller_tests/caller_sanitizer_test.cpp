// fontconfig, Pango and cairo keep process-wide caches of font patterns that
// they never free; LeakSanitizer would report them at exit of a test that
// exports a PDF.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\n";
}
