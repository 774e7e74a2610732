// The exports that run on each opened backup. The core runs one export of a
// backup at a time (it holds the backup's session for the whole export), so
// an export started while another of the same backup runs waits for it, and
// its sheet says so.
//
// Main thread only. Shared by the windows' export models; an export is
// known by its model and its backup by the session they share.
#pragma once

#include <QObject>
#include <vector>

namespace qv {

class BackupExports {
public:
    // `run` starts on `session`: true when another export of it runs.
    bool start(const void* session, const QObject* run);
    // `run` has ended (or goes); a run not started is ignored.
    void end(const QObject* run);

private:
    struct Running {
        const void* session;
        const QObject* run;
    };
    std::vector<Running> running_;
};

}  // namespace qv
