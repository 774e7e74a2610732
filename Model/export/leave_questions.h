// What the question asked before quitting, or before closing the window of a
// running export, says about that export, as things stand: while it can still
// be cancelled, once it can no longer be (it then runs to its end and keeps
// its package under its own name), and after it has ended while the question
// was open.
#pragma once

#include "process/quit_guard.h"

namespace qv::leave_questions {

enum class ExportStage { Cancellable, PastLastCancel, Finished, Stopped };

QuitQuestion exportQuestion(Leaving leaving, ExportStage stage);

}  // namespace qv::leave_questions
