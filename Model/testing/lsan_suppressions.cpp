// fontconfig, Pango, cairo, GLib and Qt's GUI and QML libraries keep
// process-wide caches that they never free; LeakSanitizer would report them
// at the exit of every window test. The HEVC encoder, which only the tests'
// HEIC pictures use, keeps a few buffers of each encoder it opened. Only
// those libraries are named.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\n"
           "leak:libQt6Qml.so\nleak:libQt6Quick.so\nleak:libQt6Gui.so\n"
           "leak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\nleak:libx265.so\n";
}
