/*
 * Drives an export model through an export whose timing and result the caller decides. The
 * exporter given to the model runs off the calling thread: it stores its observer, signals that it
 * has started and blocks until released. The fixture and the exporter share one `Call`, and its
 * two semaphores order their access to it. A run has to be taken up with `run()` or `takeRun()`
 * before `report()` or an ending method reaches it.
 */
#include "export_fixture.h"

#include <QDir>
#include <chrono>
#include <semaphore>

using core_client::CoreError;
using core_client::ExportPhase;
using core_client::ExportSummary;

struct ExportFixture::Call {
    std::binary_semaphore started{0};
    std::binary_semaphore release{0};
    // Until an ending method stores another outcome, a released run ends as cancelled.
    qv::Outcome<ExportSummary> outcome = std::unexpected(qv::Failure{CoreError(CoreError::Case::Cancelled, "")});
    std::shared_ptr<core_client::ExportObserver> observer;
    // True from the moment the exporter has started until `end()`; only the fixture's methods
    // touch it, not the exporter.
    bool waiting = false;
};

namespace {
// A missing or null key gives no value, while an empty string counts as one.
std::optional<std::string> optionalText(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString().toStdString();
}
}  // namespace

ExportFixture::ExportFixture(QObject* parent)
    : QObject(parent), defaults_(defaultsDir_.path() + "/defaults.json"), call_(std::make_shared<Call>()) {
    core_client::Conversation conversation;
    conversation.id = 7;
    conversation.title = "Ann Lee";
    conversation.messageCount = 1;
    conversation.lastMessageMs = 1'700'000'000'000;
    // Holds its own share of the `Call`, so the semaphores last as long as the exporter does.
    auto exporter = [call = call_](const qv::BackupSessionHandle&, const core_client::ExportOptions&,
                                   const std::string&, std::shared_ptr<core_client::ImagePreviewer>,
                                   std::shared_ptr<core_client::ExportObserver> observer,
                                   const core_client::ExportCancelToken&) {
        call->observer = observer;
        call->started.release();
        call->release.acquire();
        return call->outcome;
    };
    model_ = std::make_unique<qv::ExportModel>(nullptr, conversation, pools_, defaults_, exporter);
}

// Releases an exporter still blocked, which would otherwise keep its worker thread waiting.
ExportFixture::~ExportFixture() {
    if (call_->waiting) end();
}

void ExportFixture::run() {
    if (call_->waiting) return;
    model_->run(destination_.path());
    // Waits without a time limit; once it returns, the observer is set and `report()` can use it.
    call_->started.acquire();
    call_->waiting = true;
}

void ExportFixture::takeRun() {
    // With no run under way, the wait below would not return.
    if (call_->waiting || !model_->isRunning()) return;
    call_->started.acquire();
    call_->waiting = true;
}

void ExportFixture::report(int phase, double done, double total) {
    if (!call_->waiting) return;
    call_->observer->on_progress(static_cast<ExportPhase>(phase), static_cast<std::uint64_t>(done),
                                 static_cast<std::uint64_t>(total));
}

void ExportFixture::finish(const QVariantMap& map) {
    ExportSummary summary;
    summary.folder = map.value("folder").toString().toStdString();
    summary.pdfPath = map.value("pdfPath").toString().toStdString();
    summary.pages = map.value("pages").toUInt();
    summary.messages = map.value("messages").toUInt();
    summary.attachmentsIncluded = map.value("attachmentsIncluded").toUInt();
    summary.attachmentsMissing = map.value("attachmentsMissing").toUInt();
    summary.numberFirst = optionalText(map, "numberFirst");
    summary.numberLast = optionalText(map, "numberLast");
    summary.exhibit = optionalText(map, "exhibit");
    summary.pdfSha256 = map.value("pdfSha256").toString().toStdString();
    summary.pdfA = map.value("pdfA").toBool();
    summary.pdfAIssue = optionalText(map, "pdfAIssue");
    // Stored before `end()`, because the released exporter reads it at once.
    call_->outcome = summary;
    end();
}

void ExportFixture::fail(const QString& message, bool leaveFolder) {
    // The hidden folder an export writes its package in, as the core names it.
    if (leaveFolder) QDir(destination_.path()).mkdir(".Ann Lee 2024-06-01.partial");
    call_->outcome = std::unexpected(qv::Failure{CoreError(CoreError::Case::Other, message.toStdString())});
    end();
}

void ExportFixture::endCancelled() {
    call_->outcome = std::unexpected(qv::Failure{CoreError(CoreError::Case::Cancelled, "")});
    end();
}

void ExportFixture::holdBeat() { model_->setBeatInterval(std::chrono::hours(1)); }

// The beat's timer, set to fire at once, is held again by the beat it gives.
void ExportFixture::beat() {
    // The slot needs its own connection, which exists only after `connect` returns, hence the
    // shared holder.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(model_.get(), &qv::ExportModel::beatChanged, this, [this, once] {
        QObject::disconnect(*once);
        holdBeat();
    });
    model_->setBeatInterval(std::chrono::milliseconds(0));
}

void ExportFixture::end() {
    // A second release would leave a permit behind, and the next run would end as soon as it
    // started.
    if (!call_->waiting) return;
    call_->waiting = false;
    call_->observer.reset();
    call_->release.release();
}
