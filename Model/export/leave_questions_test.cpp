/*
 * Runs exportQuestion over both ways of leaving and all four stages, and checks the label of the
 * button that stays as well as the apostrophes in the other texts.
 */
#include "export/leave_questions.h"

#include <gtest/gtest.h>

namespace qv::leave_questions {
namespace {

// The buttons that keep the work say so with the plain apostrophe, as every
// other text of the window does.
TEST(LeaveQuestions, KeepButtonsNameWhatTheUserStaysWith) {
    // Only the cancellable stage offers "Keep Exporting"; afterwards there is nothing to keep from
    // being cancelled, so the button names the quitting or closing that is declined.
    const struct {
        Leaving leaving;
        ExportStage stage;
        const char* keep;
    } cases[] = {
        {Leaving::Quit, ExportStage::Cancellable, "Keep Exporting"},
        {Leaving::Quit, ExportStage::PastLastCancel, "Don't Quit"},
        {Leaving::Quit, ExportStage::Finished, "Don't Quit"},
        {Leaving::Quit, ExportStage::Stopped, "Don't Quit"},
        {Leaving::CloseWindow, ExportStage::Cancellable, "Keep Exporting"},
        {Leaving::CloseWindow, ExportStage::PastLastCancel, "Don't Close"},
        {Leaving::CloseWindow, ExportStage::Finished, "Don't Close"},
        {Leaving::CloseWindow, ExportStage::Stopped, "Don't Close"},
    };
    for (const auto& c : cases) {
        const QuitQuestion question = exportQuestion(c.leaving, c.stage);
        EXPECT_EQ(question.keepLabel, c.keep) << static_cast<int>(c.stage);
        // U+2019 is the curly apostrophe. The keep label is not in this list because the exact
        // comparison above already settles its characters.
        for (const QString& text : {question.title, question.message, question.stopLabel})
            EXPECT_FALSE(text.contains(QChar(0x2019))) << text.toStdString();
    }
}

}  // namespace
}  // namespace qv::leave_questions
