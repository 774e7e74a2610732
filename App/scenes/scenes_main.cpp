// The screenshot program: renders the scenes of the real window into PNG files
// named <scene>-<light|dark>-<width>x<height>.png, with fixed fonts, locale, time
// zone, "now" and window sizes, so that two runs give the same pictures.
//
//   quorvance-scenes OUTPUT_DIR [SCENE...]
//
// Run it on a display (scripts/screenshots runs it under Xvfb). A QML warning
// while any scene is made fails the run.
#include <QDateTime>
#include <QDir>
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>

#include "desktop/app_folders.h"
#include "look/appearance.h"
#include "process/qml_warning_watch.h"
#include "scene.h"
#include "shared/format_service.h"

namespace {

// Thursday, 14 March 2024, 15:30 in New York: the scenes' "now".
const QDateTime sceneNow(QDate(2024, 3, 14), QTime(15, 30), QTimeZone("America/New_York"));

struct Size {
    int width, height;
};
const Size sizes[] = {{1280, 800}, {960, 600}};

bool render(const qv::scenes::Scene& scene, bool dark, Size size, qv::AppFolders& folders, const QTemporaryDir& scratch,
            const QDir& out) {
    qv::WindowApplication app(folders);
    app.appearance().setDark(dark);
    app.formats().setFixedContext(qv::FormatContext{QStringLiteral("en-US"), QStringLiteral("America/New_York"),
                                                    sceneNow.toMSecsSinceEpoch()});
    qv::scenes::SceneContext context(app, scratch, QSize(size.width, size.height));
    if (!scene.build(context) || !context.window()) {
        std::fprintf(stderr, "scene %s could not be built\n", qPrintable(scene.name));
        return false;
    }
    // Let hover fades and layouts settle.
    context.waitUntil([] { return false; }, std::chrono::milliseconds(400));
    const QImage image = context.capture();
    const QString name = QStringLiteral("%1-%2-%3x%4.png")
                             .arg(scene.name, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                             .arg(size.width)
                             .arg(size.height);
    if (image.isNull() || !image.save(out.filePath(name))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(name));
        return false;
    }
    std::printf("%s\n", qPrintable(out.filePath(name)));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qv::QmlWarningWatch qmlWarnings;
    // Widgets for the folder chooser's dialog.
    QApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvance"));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const QStringList arguments = QGuiApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs("usage: quorvance-scenes OUTPUT_DIR [SCENE...]\n", stderr);
        return 2;
    }
    QDir out(arguments.first());
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(arguments.first()));
        return 2;
    }
    const QStringList wanted = arguments.mid(1);

    // The program's folders live in a scratch folder, never the user's own.
    QTemporaryDir scratch;
    qv::AppFolders folders({scratch.path() + QStringLiteral("/data"), scratch.path() + QStringLiteral("/cache")});
    folders.claimWorkRoot();

    bool ok = true;
    for (const auto& scene : qv::scenes::allScenes()) {
        if (!wanted.isEmpty() && !wanted.contains(scene.name)) continue;
        for (const bool dark : {false, true}) {
            for (const Size size : sizes) {
                if (!scene.atMinimumSize && size.width != sizes[0].width) continue;
                const auto warningsBefore = qmlWarnings.warnings().size();
                ok = render(scene, dark, size, folders, scratch, out) && ok;
                if (qmlWarnings.warnings().size() > warningsBefore) {
                    std::fprintf(stderr, "scene %s (%s, %dx%d) logged QML warnings\n", qPrintable(scene.name),
                                 dark ? "dark" : "light", size.width, size.height);
                    ok = false;
                }
            }
        }
    }
    if (!qmlWarnings.warnings().isEmpty()) ok = false;
    return ok ? 0 : 1;
}
