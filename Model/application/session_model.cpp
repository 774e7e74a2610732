/*
 * Takes one backup from its prompt to a browsable list and back again. open() runs the opener on a
 * worker, and apply() receives the outcome on the main thread, filling summary and conversations
 * or choosing a state for the error. A selection builds a thread from the open session. Search
 * narrows only filtered_, while conversations_ keeps the full list, so selected ids are looked up
 * there even when a search hides them.
 */
#include "application/session_model.h"

#include "shared/text_rules.h"

#include <QLocale>
#include <QQmlEngine>

#include "shared/formatting.h"
#include "shared/list_steps.h"

namespace qv {

using core_client::CoreError;

// The returned function keeps a pointer to the pools, so they must outlive every copy of it.
BackupOpener coreBackupOpener(WorkerPools& pools) {
    return [pools = &pools](const std::string& path, const std::optional<SecretText>& password,
                            const std::string& workRoot) -> Outcome<OpenedBackup> {
        std::optional<std::string> plain;
        if (password) plain = password->reveal();
        auto opened = capture([&] { return core_client::BackupSession::open(path, plain, workRoot); });
        // Wiped before the result is checked, so the plain copy is overwritten whether the open
        // succeeded or failed.
        if (plain) wipeText(*plain);
        if (!opened) return std::unexpected(opened.error());
        // Shared from here on, so that a failure below or a result nobody
        // takes releases it off the main thread.
        auto session = shareSession(std::move(*opened), *pools);
        auto summary = capture([&] { return session->summary(); });
        if (!summary) return std::unexpected(summary.error());
        auto conversations = capture([&] { return session->conversations(); });
        if (!conversations) return std::unexpected(conversations.error());
        return OpenedBackup{std::move(session), std::move(*summary), std::move(*conversations)};
    };
}

// The first state is read from backup_, not from the moved-from parameter, which works because
// backup_ is declared before state_ and so is initialised first.
SessionModel::SessionModel(core_client::LocalBackup backup, SessionEnvironment environment, QObject* parent)
    : QObject(parent),
      backup_(std::move(backup)),
      environment_(std::move(environment)),
      state_(backup_.encrypted ? StateValue(NeedsPassword{false}) : StateValue(Closed{})) {
    // filtered_ is a member of this object, so QML's garbage collector must never delete it.
    QQmlEngine::setObjectOwnership(&filtered_, QQmlEngine::CppOwnership);
}

SessionModel::~SessionModel() = default;

SessionModel::State SessionModel::stateKind() const {
    return std::visit([](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // The last branch takes whatever is left, which is only Closed; an alternative added to
        // StateValue needs its own branch here or it is reported as Closed.
        if constexpr (std::is_same_v<T, NeedsPassword>) return State::NeedsPassword;
        else if constexpr (std::is_same_v<T, Opening>) return State::Opening;
        else if constexpr (std::is_same_v<T, Open>) return State::Open;
        else if constexpr (std::is_same_v<T, Failed>) return State::Failed;
        else return State::Closed;
    }, state_);
}

bool SessionModel::retry() const {
    const auto* waiting = std::get_if<NeedsPassword>(&state_);
    return waiting && waiting->retry;
}

QString SessionModel::failureMessage() const {
    const auto* failed = std::get_if<Failed>(&state_);
    return failed ? failed->message : QString();
}

QString SessionModel::summaryDeviceName() const {
    return summary_ ? QString::fromStdString(summary_->deviceName) : QString();
}

QString SessionModel::selectedConversationIdText() const {
    return selectedConversationID_ ? QString::number(*selectedConversationID_) : QString();
}

// Emits even for an equal state, unlike the setters below; retry and failureMessage are announced
// by this signal too.
void SessionModel::setState(StateValue state) {
    state_ = std::move(state);
    emit stateChanged();
}

void SessionModel::setSummary(std::optional<core_client::SessionSummary> summary) {
    if (summary == summary_) return;
    summary_ = std::move(summary);
    emit summaryChanged();
}

void SessionModel::setConversations(std::vector<core_client::Conversation> conversations) {
    if (conversations == conversations_) return;
    conversations_ = std::move(conversations);
    // Refilters before the signal, so that its handlers already find the filtered rows up to date.
    refilter();
    emit conversationsChanged();
}

void SessionModel::setSearchText(const QString& text) {
    if (text == searchText_) return;
    searchText_ = text;
    refilter();
    emit searchTextChanged();
}

void SessionModel::refilter() { filtered_.setConversations(filteredConversations()); }

std::vector<core_client::Conversation> SessionModel::filteredConversations() const {
    return filterConversations(conversations_, searchText_);
}

void SessionModel::setThread(ThreadModel* thread) {
    if (thread) QQmlEngine::setObjectOwnership(thread, QQmlEngine::CppOwnership);
    // The old thread goes later: a view may still be reading it while the
    // new one is announced.
    if (auto* old = thread_.release()) old->deleteLater();
    // thread_ was emptied by release() above, so this reset deletes nothing at once. A null thread
    // is accepted and announced as well.
    thread_.reset(thread);
    emit threadChanged();
}

void SessionModel::setSelectedConversationID(std::optional<std::int64_t> id) {
    if (id == selectedConversationID_) return;
    selectedConversationID_ = id;
    filtered_.setSelectedId(id);
    // Handlers of this signal still see the previous thread; the new one follows with
    // threadChanged. Choosing the same id again returns above and reloads nothing.
    emit selectedConversationIDChanged();
    loadThread();
}

void SessionModel::selectConversationAt(int row) {
    const auto& rows = filtered_.conversations();
    // A row out of range, such as -1, leaves the selection as it was.
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    setSelectedConversationID(rows[static_cast<std::size_t>(row)].id);
}

QString SessionModel::passwordPrompt() const {
    const auto phone = backup_.deviceName.empty() ? tr("this iPhone") : deviceName();
    return tr("Enter the password set for \u201CEncrypt local backup\u201D on %1.").arg(phone);
}

bool SessionModel::moveSelection(int step) {
    const auto selected = filtered_.selectedRow();
    // A selected conversation hidden by the search has row -1 and is passed on as no selection,
    // just like having none.
    const auto next = steppedRow(filtered_.conversations().size(),
                                 selected < 0 ? std::nullopt : std::optional<std::size_t>(selected), step);
    if (!next) return false;
    selectConversationAt(static_cast<int>(*next));
    return true;
}

void SessionModel::selectConversationIdText(const QString& idText) {
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    // Empty text, "12a" or a number beyond 64 bits clears the selection, while "12" selects id 12.
    setSelectedConversationID(ok ? std::optional<std::int64_t>(id) : std::nullopt);
}

void SessionModel::loadThread() {
    const auto* open = std::get_if<Open>(&state_);
    if (!open || !selectedConversationID_) {
        setThread(nullptr);
        return;
    }
    const auto found = std::ranges::find(conversations_, *selectedConversationID_, &core_client::Conversation::id);
    if (found == conversations_.end()) {
        setThread(nullptr);
        return;
    }
    // setThread announces the thread before the two calls below, so views can already be bound to
    // it when loadMore runs. environment_.pools must not be null here.
    setThread(new ThreadModel(open->session, *found, *environment_.pools));
    thread_->setPlatform(environment_.platform);
    thread_->loadMore();
}

void SessionModel::openWithPassword(const QString& password) {
    if (!canUnlockWith(static_cast<int>(password.size()))) return;
    open(SecretText(password));
}

void SessionModel::open(std::optional<SecretText> password) {
    // Opening is set before the work is queued, so a second call returns here and cannot start a
    // parallel open. NeedsPassword, Failed and Closed all let a new attempt through.
    if (std::holds_alternative<Opening>(state_) || std::holds_alternative<Open>(state_)) return;
    setState(Opening{});
    // The work must be copyable; the password rides in one shared slot that
    // the work empties (and wipes) as soon as the core has it.
    auto secret = std::make_shared<std::optional<SecretText>>(std::move(password));
    // The worker gets its own copies of opener, path and work root and never touches this model;
    // workRoot() is called here, on the main thread. All copies of the closure share the one
    // secret slot, so a single reset destroys the SecretText, whose destructor wipes it.
    environment_.pools->run(
        WorkKind::userInitiated, this,
        [opener = environment_.opener, path = backup_.path, workRoot = environment_.workRoot().toStdString(), secret] {
            auto result = opener(path, *secret, workRoot);
            secret->reset();
            return result;
        },
        [this](Outcome<OpenedBackup> result) { apply(std::move(result)); });
}

void SessionModel::apply(Outcome<OpenedBackup> result) {
    if (!result) {
        // The core's answer decides, not backup_.encrypted: a backup listed as unencrypted can
        // still end at the prompt. Only a wrong password sets retry.
        if (isCase(result.error(), CoreError::Case::PasswordRequired)) setState(NeedsPassword{false});
        else if (isCase(result.error(), CoreError::Case::WrongPassword)) setState(NeedsPassword{true});
        else setState(Failed{userMessage(result.error())});
        return;
    }
    // Summary and conversations go in before the state, so a handler that sees Open finds both
    // filled.
    setSummary(std::move(result->summary));
    setConversations(std::move(result->conversations));
    setState(Open{std::move(result->session)});
    if (!selectedConversationID_ && !conversations_.empty()) {
        // The id is copied because conversations_ may have changed by the time the next turn runs.
        // It is the first in the core's order, regardless of the search.
        const auto first = conversations_.front().id;
        onNextTurn(this, [this, first] { setSelectedConversationID(first); });
    }
}

// The thread, which works on the session, goes first; replacing the Open state last drops this
// model's handle to that session.
void SessionModel::close() {
    setThread(nullptr);
    setConversations({});
    setSummary(std::nullopt);
    setState(backup_.encrypted ? StateValue(NeedsPassword{false}) : StateValue(Closed{}));
}

// Search

namespace {

// Composing makes "e" plus a combining acute equal to "é", while plain "e" stays different.
// Lowercasing can itself produce a letter with a separate mark, hence the second pass.
QString folded(const QString& text, const QLocale& locale) {
    return locale.toLower(text.normalized(QString::NormalizationForm_C)).normalized(QString::NormalizationForm_C);
}

}  // namespace

std::vector<core_client::Conversation> filterConversations(const std::vector<core_client::Conversation>& conversations,
                                                           const QString& query) {
    const QString trimmed = trimSpacesAndTabs(query);
    if (trimmed.isEmpty()) return conversations;
    const QLocale locale;
    const QString needle = folded(trimmed, locale);
    const auto contains = [&](const std::string& hay) {
        return folded(QString::fromStdString(hay), locale).contains(needle);
    };
    std::vector<core_client::Conversation> found;
    for (const auto& conversation : conversations) {
        // Each field is tested on its own, so a match cannot span title and identifier, and a
        // conversation is added once however many fields match. The query " Ann " becomes "ann"
        // and finds the title "Joanna".
        if (contains(conversation.title) || contains(conversation.identifier) ||
            std::ranges::any_of(conversation.participants, [&](const auto& p) { return contains(p.handle); }))
            found.push_back(conversation);
    }
    return found;
}

}  // namespace qv
