// An export model over a scripted exporter, for the view tests and the
// screenshot scenes: run() starts an export that waits, report() sends it a
// progress report, finish() and fail() end it.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

#include "export/export_model.h"
#include "desktop/user_defaults.h"
#include "process/worker_pools.h"

class ExportFixture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qv::ExportModel* model READ model CONSTANT)
    Q_PROPERTY(QString destination READ destination CONSTANT)

public:
    explicit ExportFixture(QObject* parent = nullptr);
    ~ExportFixture() override;

    qv::ExportModel* model() { return model_.get(); }
    QString destination() const { return destination_.path(); }

    Q_INVOKABLE void run();
    // Takes over a run that the sheet started (through its folder chooser)
    // as run() does, once the exporter has it.
    Q_INVOKABLE void takeRun();
    // phase 1 reading .. 5 verifying.
    Q_INVOKABLE void report(int phase, double done, double total);
    // The summary's keys are those of ExportModel.summary.
    Q_INVOKABLE void finish(const QVariantMap& summary);
    // With `leaveFolder`, a partial folder stays in the destination.
    Q_INVOKABLE void fail(const QString& message, bool leaveFolder = false);
    // Ends the run as a cancelled export ends.
    Q_INVOKABLE void endCancelled();
    // The model beats only when the test says: after holdBeat(), each beat()
    // is one beat, soon after.
    Q_INVOKABLE void holdBeat();
    Q_INVOKABLE void beat();

    struct Call;

private:
    void end();

    qv::WorkerPools pools_;
    QTemporaryDir defaultsDir_;
    QTemporaryDir destination_;
    qv::UserDefaults defaults_;
    std::shared_ptr<Call> call_;
    std::unique_ptr<qv::ExportModel> model_;
};
