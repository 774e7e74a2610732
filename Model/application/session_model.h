// The model of one backup folder as the window shows it: waiting for its
// password, opening, open (with its summary, conversations, search and the
// selected conversation's thread) or failed.
//
// Main thread only. Opening runs on the userInitiated pool and comes back on
// the main thread; a model destroyed meanwhile drops the result, and with it
// the opened session. The password travels as a SecretText that is wiped as
// soon as the core has used it; nothing here ever logs it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>
#include <QtQml/qqmlregistration.h>

#include "application/list_models.h"
#include "application/secret_text.h"
#include "core_client/records.h"
#include "process/session_handle.h"
#include "process/worker_pools.h"
#include "shared/outcome.h"
#include "thread/thread_model.h"

namespace qv {

// What a successful open gives: the shared session, its summary and its
// conversations in the core's order.
struct OpenedBackup {
    BackupSessionHandle session;
    core_client::SessionSummary summary;
    std::vector<core_client::Conversation> conversations;
};

// Opens a backup; runs on a worker thread. The real one goes through the
// core; tests may hold a call in flight with their own.
using BackupOpener = std::function<Outcome<OpenedBackup>(
    const std::string& path, const std::optional<SecretText>& password, const std::string& workRoot)>;

BackupOpener coreBackupOpener(WorkerPools& pools);

// What every session model of the window shares.
struct SessionEnvironment {
    WorkerPools* pools = nullptr;
    std::function<QString()> workRoot;  // read at each open
    BackupOpener opener;
    PlatformServices* platform = nullptr;  // where the threads' attachments open
};

class SessionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppModel")
    Q_PROPERTY(State state READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(bool retry READ retry NOTIFY stateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
    // What the password prompt asks, naming the phone when the backup does.
    Q_PROPERTY(QString passwordPrompt READ passwordPrompt CONSTANT)
    Q_PROPERTY(bool encrypted READ encrypted CONSTANT)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY summaryChanged)
    Q_PROPERTY(QString summaryDeviceName READ summaryDeviceName NOTIFY summaryChanged)
    Q_PROPERTY(bool summaryEncrypted READ summaryEncrypted NOTIFY summaryChanged)
    Q_PROPERTY(int conversationCount READ conversationCount NOTIFY conversationsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(qv::ConversationListModel* filteredConversations READ filteredConversationsModel CONSTANT)
    Q_PROPERTY(QString selectedConversationIdText READ selectedConversationIdText NOTIFY selectedConversationIDChanged)
    Q_PROPERTY(qv::ThreadModel* thread READ thread NOTIFY threadChanged)

public:
    enum class State { Closed, Opening, NeedsPassword, Open, Failed };
    Q_ENUM(State)

    struct NeedsPassword { bool retry = false; };
    struct Opening {};
    struct Open { BackupSessionHandle session; };
    struct Failed { QString message; };
    struct Closed {};
    using StateValue = std::variant<NeedsPassword, Opening, Open, Failed, Closed>;

    SessionModel(core_client::LocalBackup backup, SessionEnvironment environment, QObject* parent = nullptr);
    ~SessionModel() override;

    const core_client::LocalBackup& backup() const { return backup_; }
    const StateValue& state() const { return state_; }
    State stateKind() const;
    bool retry() const;
    QString failureMessage() const;
    QString path() const { return QString::fromStdString(backup_.path); }
    QString deviceName() const { return QString::fromStdString(backup_.deviceName); }
    QString passwordPrompt() const;
    bool encrypted() const { return backup_.encrypted; }

    const std::optional<core_client::SessionSummary>& summary() const { return summary_; }
    bool hasSummary() const { return summary_.has_value(); }
    QString summaryDeviceName() const;
    bool summaryEncrypted() const { return summary_ && summary_->encrypted; }

    const std::vector<core_client::Conversation>& conversations() const { return conversations_; }
    int conversationCount() const { return static_cast<int>(conversations_.size()); }
    // Computed from the conversations and the search text at each read.
    std::vector<core_client::Conversation> filteredConversations() const;
    ConversationListModel* filteredConversationsModel() { return &filtered_; }

    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);

    std::optional<std::int64_t> selectedConversationID() const { return selectedConversationID_; }
    void setSelectedConversationID(std::optional<std::int64_t> id);
    QString selectedConversationIdText() const;

    ThreadModel* thread() const { return thread_.get(); }

    // Opens the backup, with the password when one is given (an empty one
    // included). Ignored while opening or open.
    void open(std::optional<SecretText> password);
    Q_INVOKABLE void openWithoutPassword() { open(std::nullopt); }
    // The password the user typed in the prompt: an empty one is not tried
    // and the prompt stays (canUnlockWith).
    Q_INVOKABLE void openWithPassword(const QString& password);
    // Whether a typed password of this many characters may be tried: any but
    // the empty one. Asked by length so that each keystroke leaves no copy
    // of the password behind.
    Q_INVOKABLE bool canUnlockWith(int passwordLength) const { return passwordLength > 0; }
    // Selects a row of filteredConversations.
    Q_INVOKABLE void selectConversationAt(int row);
    // Moves the selection by `step` rows of filteredConversations (the arrow
    // keys); false when nothing is listed.
    Q_INVOKABLE bool moveSelection(int step);
    // Selects by id, given as its decimal text; any other text selects nothing.
    Q_INVOKABLE void selectConversationIdText(const QString& idText);
    void close();

signals:
    void stateChanged();
    void summaryChanged();
    void conversationsChanged();
    void searchTextChanged();
    void selectedConversationIDChanged();
    void threadChanged();

private:
    void setState(StateValue state);
    void setSummary(std::optional<core_client::SessionSummary> summary);
    void setConversations(std::vector<core_client::Conversation> conversations);
    void setThread(ThreadModel* thread);
    void apply(Outcome<OpenedBackup> result);
    void loadThread();
    void refilter();

    core_client::LocalBackup backup_;
    SessionEnvironment environment_;
    StateValue state_;
    std::optional<core_client::SessionSummary> summary_;
    std::vector<core_client::Conversation> conversations_;
    std::optional<std::int64_t> selectedConversationID_;
    std::unique_ptr<ThreadModel> thread_;
    QString searchText_;
    ConversationListModel filtered_;
};

// The search rule of the conversation list: `query` trimmed of spaces (any
// space separator) and tabs at both ends, but not of line breaks; empty, every
// conversation; else those whose title, identifier or a participant's handle
// contains it, ignoring case by the locale's rules and telling composed and
// decomposed characters alike, but not ignoring accents.
std::vector<core_client::Conversation> filterConversations(const std::vector<core_client::Conversation>& conversations,
                                                           const QString& query);

}  // namespace qv
