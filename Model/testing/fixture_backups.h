// Backups for the models' tests, written once per test program by the
// interface's fixture program, and copied wherever a test needs one. Both hold
// Ann's chat of 250 messages and a group chat; the encrypted one opens with
// `encryptedPassword`.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qv::testing {

class FixtureBackups {
public:
    static inline const char* encryptedPassword = "correct horse 42";

    static const FixtureBackups& get() {
        static FixtureBackups fixtures;
        return fixtures;
    }

    std::string plain() const { return (root() / "plain").string(); }
    std::string encrypted() const { return (root() / "encrypted").string(); }

    // Copies a fixture to `destination` (made with its parents).
    static void copy(const std::string& fixture, const std::filesystem::path& destination) {
        std::filesystem::create_directories(destination.parent_path());
        std::filesystem::copy(fixture, destination, std::filesystem::copy_options::recursive);
    }

private:
    FixtureBackups() {
        if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
        const std::string tool = QV_FIXTURE_BACKUP_TOOL;
        if (std::system((tool + " '" + plain() + "'").c_str()) != 0 ||
            std::system((tool + " '" + encrypted() + "' '" + encryptedPassword + "'").c_str()) != 0)
            throw std::runtime_error("the fixture program failed");
    }
    std::filesystem::path root() const { return dir_.path().toStdString(); }

    QTemporaryDir dir_;
};

}  // namespace qv::testing
