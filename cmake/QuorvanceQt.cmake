# Qt 6 for the window application: its models, views and entry. The core never
# links any of it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus Concurrent Qml Quick QuickControls2 Test QuickTest)
qt_standard_project_setup()

# LeakSanitizer reports allocations that Qt, fontconfig and the QML engine keep
# for the life of the process; the suppressions name only those libraries.
set(QV_QT_LSAN_OPTIONS "suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-qt.supp:print_suppressions=0")

# ICU's date formats (skeletons, short times) for the window's date texts.
pkg_check_modules(icu_i18n REQUIRED IMPORTED_TARGET icu-i18n)

# GoogleTest programs of the window include this first, so that Qt Test's
# QTRY_* waits fail the GoogleTest test instead of returning unnoticed.
set(QV_GTEST_WAITS -include ${PROJECT_SOURCE_DIR}/Model/testing/gtest_waits.h)
