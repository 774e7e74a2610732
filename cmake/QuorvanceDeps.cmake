# Every third-party library of the core, found once for all modules.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(date REQUIRED)
if(QV_TESTS)
  # The PDF tests read the writer's output with qpdf; the program itself does not use it.
  find_package(qpdf REQUIRED)
  # We use none of qpdf's old PointerHolder API; saying so silences its transition warning.
  set_property(TARGET qpdf::libqpdf APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS POINTERHOLDER_TRANSITION=4)
endif()

pkg_check_modules(sqlite3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(plist REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(uuid REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(icu REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(pango REQUIRED IMPORTED_TARGET pango pangocairo pangoft2 pangofc)
pkg_check_modules(cairo REQUIRED IMPORTED_TARGET cairo cairo-pdf)
pkg_check_modules(harfbuzz REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(fontconfig REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(lcms2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(png REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(jpeg REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(gif REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(webp REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
# HEIC pictures: decoded for the window, encoded for its test fixtures.
pkg_check_modules(heif REQUIRED IMPORTED_TARGET libheif)
