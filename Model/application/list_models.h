// The lists the views show, as item models with roles, so that a refresh that
// changes one row redraws one row. Rows are matched by key (keyed_rows.h).
// Selection is a role computed here: ids and paths are compared in C++, never
// as JavaScript numbers.
#pragma once

#include <QAbstractListModel>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <QtQml/qqmlregistration.h>

#include "application/keyed_rows.h"
#include "core_client/records.h"
#include "shared/app_records.h"

namespace qv {

// The notifications of keyed_rows.h, a row count QML can bind to, and whether
// a listed row is the selected one (a list with none shows where the keyboard
// is by a ring of its own).
class RowsModel : public QAbstractListModel, protected RowNotifier {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool hasSelectedRow READ hasSelectedRow NOTIFY hasSelectedRowChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    int count() const { return rowCount({}); }
    bool hasSelectedRow() const { return hasSelectedRow_; }

signals:
    void countChanged();
    void hasSelectedRowChanged();

protected:
    // Computed from the rows and the selection; called after each change.
    virtual bool selectionListed() const = 0;

    void beginInsert(int row) override { beginInsertRows({}, row, row); }
    void endInsert() override { endInsertRows(); emit countChanged(); updateHasSelectedRow(); }
    void beginRemove(int row) override { beginRemoveRows({}, row, row); }
    void endRemove() override { endRemoveRows(); emit countChanged(); updateHasSelectedRow(); }
    void beginMove(int from, int to) override { beginMoveRows({}, from, from, {}, to); }
    void endMove() override { endMoveRows(); }
    void beginReset() override { beginResetModel(); }
    void endReset() override { endResetModel(); emit countChanged(); updateHasSelectedRow(); }
    void changed(int row) override { emit dataChanged(index(row), index(row)); }
    void selectionChanged(int row, int role) {
        emit dataChanged(index(row), index(row), {role});
        updateHasSelectedRow();
    }

private:
    void updateHasSelectedRow() {
        if (selectionListed() == hasSelectedRow_) return;
        hasSelectedRow_ = !hasSelectedRow_;
        emit hasSelectedRowChanged();
    }

    bool hasSelectedRow_ = false;
};

// The lists name their base qualified: the QML type descriptions find a base
// class by the name written here.
class BackupListModel : public qv::RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppModel")
public:
    enum Role { PathRole = Qt::UserRole + 1, NameRole, SubtitleRole, EncryptedRole, UdidRole, IosVersionRole,
                HasDateRole, IsSelectedRole };
    using RowsModel::RowsModel;

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<core_client::LocalBackup>& backups() const { return rows_; }
    void setBackups(std::vector<core_client::LocalBackup> backups);
    void setSelectedPath(std::optional<std::string> path);

protected:
    bool selectionListed() const override;

private:
    std::vector<core_client::LocalBackup> rows_;
    std::optional<std::string> selectedPath_;
};

class DeviceListModel : public qv::RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppModel")
public:
    enum Role { UdidRole = Qt::UserRole + 1, NameRole, SubtitleRole, PairedRole, NetworkRole, IsSelectedRole,
                JobRunningRole, JobPercentRole };
    using RowsModel::RowsModel;

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<DeviceEntry>& devices() const { return rows_; }
    void setDevices(std::vector<DeviceEntry> devices);
    void setSelectedUdid(std::optional<std::string> udid);
    // The running job of a device, by udid; nothing when it has none or it failed.
    void setRunningJobs(std::map<std::string, BackupJobRunning> jobs);

protected:
    bool selectionListed() const override;

private:
    std::vector<DeviceEntry> rows_;
    std::optional<std::string> selectedUdid_;
    std::map<std::string, BackupJobRunning> jobs_;
};

class ConversationListModel : public qv::RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SessionModel")
public:
    enum Role { IdTextRole = Qt::UserRole + 1, TitleRole, IdentifierRole, ServiceRole, ServiceLabelRole, IsGroupRole,
                MessageCountRole, LastMessageMsRole, IsSelectedRole };
    using RowsModel::RowsModel;

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<core_client::Conversation>& conversations() const { return rows_; }
    void setConversations(std::vector<core_client::Conversation> conversations);
    void setSelectedId(std::optional<std::int64_t> id);
    // The row of the selected conversation; -1 when none is selected or it
    // is not listed.
    Q_INVOKABLE int selectedRow() const;

protected:
    bool selectionListed() const override { return selectedRow() >= 0; }

private:
    std::vector<core_client::Conversation> rows_;
    std::optional<std::int64_t> selectedId_;
};

}  // namespace qv
