/*
 * Gives the words of the question asked when the user wants to leave while an export is open:
 * title, message, the button that leaves and the button that stays, in that order. exportQuestion
 * first picks the wording for quitting or for closing the window, then the stage of the export
 * picks the text. Nothing is remembered between calls, so a caller whose export moves on to
 * another stage has to ask again to get the matching words.
 */
#include "export/leave_questions.h"

namespace qv::leave_questions {

namespace {

QuitQuestion quitQuestion(ExportStage stage) {
    switch (stage) {
    case ExportStage::Cancellable:
        return {QStringLiteral("An export is running."),
                QStringLiteral("If you quit now, the export is cancelled and its unfinished folder is removed."),
                QStringLiteral("Cancel Export and Quit"), QStringLiteral("Keep Exporting")};
    // From this stage on, leaving no longer cancels anything, so the leaving button promises to
    // wait ("Quit When Done") instead of naming a cancellation.
    case ExportStage::PastLastCancel:
        return {QStringLiteral("The export is almost done."),
                QStringLiteral("It can no longer be cancelled. If you quit now, Quorvance quits once the package "
                               "is written, and the package is kept under its own name."),
                QStringLiteral("Quit When Done"), QStringLiteral("Don't Quit")};
    case ExportStage::Finished:
        return {QStringLiteral("The export has finished."),
                QStringLiteral("The package is written and kept under its own name. Nothing else runs, so "
                               "Quorvance can quit now."),
                QStringLiteral("Quit"), QStringLiteral("Don't Quit")};
    case ExportStage::Stopped:
        return {QStringLiteral("The export has stopped."),
                QStringLiteral("It did not finish. Nothing else runs, so Quorvance can quit now."),
                QStringLiteral("Quit"), QStringLiteral("Don't Quit")};
    }
    // Reached only by a value outside the four stages, which gets a default question. The switch
    // has no default case, so compilers that warn about unhandled enumerators can point out a
    // newly added stage.
    return {};
}

// Has the same four stages as quitQuestion but speaks of this window only; a new stage needs its
// text in both functions.
QuitQuestion closeQuestion(ExportStage stage) {
    switch (stage) {
    case ExportStage::Cancellable:
        return {QStringLiteral("An export is running in this window."),
                QStringLiteral("If you close this window now, the export is cancelled and its unfinished folder "
                               "is removed."),
                QStringLiteral("Cancel Export and Close"), QStringLiteral("Keep Exporting")};
    case ExportStage::PastLastCancel:
        return {QStringLiteral("The export is almost done."),
                QStringLiteral("It can no longer be cancelled. If you close this window now, it closes once the "
                               "package is written, and the package is kept under its own name."),
                QStringLiteral("Close When Done"), QStringLiteral("Don't Close")};
    case ExportStage::Finished:
        return {QStringLiteral("The export has finished."),
                QStringLiteral("The package is written and kept under its own name. The window can close now."),
                QStringLiteral("Close Window"), QStringLiteral("Don't Close")};
    case ExportStage::Stopped:
        return {QStringLiteral("The export has stopped."),
                QStringLiteral("It did not finish. Nothing runs in this window any more."),
                QStringLiteral("Close Window"), QStringLiteral("Don't Close")};
    }
    return {};
}

}  // namespace

// Every value other than Quit gets the closing words. For example, CloseWindow with PastLastCancel
// gives "Close When Done" and "Don't Close".
QuitQuestion exportQuestion(Leaving leaving, ExportStage stage) {
    return leaving == Leaving::Quit ? quitQuestion(stage) : closeQuestion(stage);
}

}  // namespace qv::leave_questions
