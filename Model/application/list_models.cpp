/*
 * Serves backups, devices and conversations to the views as three flat list models built alike. A
 * new list goes through syncKeyedRows, which edits the rows in place and reports each step through
 * the model itself as the notifier. The selection is kept beside the rows as a key, not a row
 * number, so it survives reordering and may name something not listed. Changing it signals just
 * the rows whose selected state flips.
 */
#include "application/list_models.h"

#include <algorithm>
#include <optional>

#include "application/sidebar_text.h"
#include "device/device_texts.h"
#include "thread/thread_texts.h"

namespace qv {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// Backups

int BackupListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows, so a valid parent, which is itself a row, has
    // none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BackupListModel::data(const QModelIndex& index, int role) const {
    // A row past the end, such as one a view still holds after the list shrank, gives an empty
    // value instead of reading outside the vector.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& backup = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case PathRole: return text(backup.path);
    case NameRole: return sidebar::backupName(backup);
    case SubtitleRole: return sidebar::backupSubtitle(backup);
    case EncryptedRole: return backup.encrypted;
    case UdidRole: return text(backup.udid);
    case IosVersionRole: return text(backup.iosVersion);
    case HasDateRole: return backup.backupDateMs.has_value();
    case IsSelectedRole: return selectedPath_ == backup.path;
    default: return {};
    }
}

QHash<int, QByteArray> BackupListModel::roleNames() const {
    return {{PathRole, "path"}, {NameRole, "name"}, {SubtitleRole, "subtitle"}, {EncryptedRole, "encrypted"},
            {UdidRole, "udid"}, {IosVersionRole, "iosVersion"}, {HasDateRole, "hasDate"},
            {IsSelectedRole, "isSelected"}};
}

void BackupListModel::setBackups(std::vector<core_client::LocalBackup> backups) {
    // Matched by path: a backup whose name or date changed keeps its row and is reported as
    // changed, while one at a new path is a new row.
    syncKeyedRows(rows_, std::move(backups), [](const core_client::LocalBackup& b) { return b.path; }, *this);
}

void BackupListModel::setSelectedPath(std::optional<std::string> path) {
    if (path == selectedPath_) return;
    const auto old = std::exchange(selectedPath_, std::move(path));
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const auto& p = rows_[static_cast<std::size_t>(row)].path;
        // True only where the selected state flips. Going from "/a" to "/b" signals those two rows
        // and no other. An empty selection equals no path, so the first choice signals one row.
        if ((old == p) != (selectedPath_ == p)) selectionChanged(row, IsSelectedRole);
    }
}

bool BackupListModel::selectionListed() const {
    // False both with nothing selected and with a selected path that is not among the rows. The
    // first test guards the dereference in the second.
    return selectedPath_ && std::ranges::find(rows_, *selectedPath_, &core_client::LocalBackup::path) != rows_.end();
}

// Devices

namespace {

// What a device row's ring shows of its job: the percent done as the phone
// estimates it (no more than 100), or -1 to spin without an estimate;
// nothing without a job. Bytes and files, which the ring does not show,
// change no row (each change of the ring redraws the window).
std::optional<double> ringPercent(const std::map<std::string, BackupJobRunning>& jobs, const std::string& udid) {
    // No job and a job without an estimate stay apart here, as nothing and -1, so the start of a
    // job counts as a change even before the first percent.
    const auto job = jobs.find(udid);
    if (job == jobs.end()) return std::nullopt;
    return device_text::barValue(job->second.percent).value_or(-1.0);
}

}  // namespace

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& device = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case UdidRole: return text(device.udid);
    case NameRole: return sidebar::deviceName(device);
    case SubtitleRole: return sidebar::deviceSubtitle(device);
    case PairedRole: return device.paired;
    case NetworkRole: return device.transport == core_client::Transport::network;
    case IsSelectedRole: return selectedUdid_ == device.udid;
    case JobRunningRole: return jobs_.contains(device.udid);
    // Gives -1 without a job as well as without an estimate, so a delegate needs the jobRunning
    // role to tell the two apart.
    case JobPercentRole: return ringPercent(jobs_, device.udid).value_or(-1.0);
    default: return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {{UdidRole, "udid"}, {NameRole, "name"}, {SubtitleRole, "subtitle"}, {PairedRole, "paired"},
            {NetworkRole, "network"}, {IsSelectedRole, "isSelected"}, {JobRunningRole, "jobRunning"},
            {JobPercentRole, "jobPercent"}};
}

void DeviceListModel::setDevices(std::vector<DeviceEntry> devices) {
    // Should one udid come twice, the rows can't be matched and syncKeyedRows resets the whole
    // model, so views lose their scroll and focus.
    syncKeyedRows(rows_, std::move(devices), [](const DeviceEntry& d) { return d.udid; }, *this);
}

void DeviceListModel::setSelectedUdid(std::optional<std::string> udid) {
    if (udid == selectedUdid_) return;
    const auto old = std::exchange(selectedUdid_, std::move(udid));
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const auto& u = rows_[static_cast<std::size_t>(row)].udid;
        if ((old == u) != (selectedUdid_ == u)) selectionChanged(row, IsSelectedRole);
    }
}

void DeviceListModel::setRunningJobs(std::map<std::string, BackupJobRunning> jobs) {
    if (jobs == jobs_) return;
    const auto old = std::exchange(jobs_, std::move(jobs));
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const auto& udid = rows_[static_cast<std::size_t>(row)].udid;
        // Compares what the ring shows, not the jobs: 40 percent with 3 files and then with 5
        // gives no signal, while going from 40 to 41 does, and so does a job that ends.
        if (ringPercent(old, udid) != ringPercent(jobs_, udid))
            emit dataChanged(index(row), index(row), {JobRunningRole, JobPercentRole});
    }
}

bool DeviceListModel::selectionListed() const {
    return selectedUdid_ && std::ranges::find(rows_, *selectedUdid_, &DeviceEntry::udid) != rows_.end();
}

// Conversations

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& conversation = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    // Passed as text because a QML number is a double, which can't hold every 64-bit id exactly
    // above 2^53.
    case IdTextRole: return QString::number(conversation.id);
    case TitleRole: return text(conversation.title);
    case IdentifierRole: return text(conversation.identifier);
    case ServiceRole: return text(conversation.service);
    case ServiceLabelRole: return serviceLabel(conversation.service);
    case IsGroupRole: return conversation.isGroup;
    case MessageCountRole: return static_cast<double>(conversation.messageCount);
    case LastMessageMsRole:
        // A conversation without a last message gives an invalid value, which keeps it distinct
        // from a time of 0.
        return conversation.lastMessageMs ? QVariant(static_cast<double>(*conversation.lastMessageMs)) : QVariant();
    case IsSelectedRole: return selectedId_ == conversation.id;
    default: return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const {
    return {{IdTextRole, "idText"}, {TitleRole, "title"}, {IdentifierRole, "identifier"}, {ServiceRole, "service"}, {ServiceLabelRole, "serviceLabel"},
            {IsGroupRole, "isGroup"}, {MessageCountRole, "messageCount"}, {LastMessageMsRole, "lastMessageMs"},
            {IsSelectedRole, "isSelected"}};
}

void ConversationListModel::setConversations(std::vector<core_client::Conversation> conversations) {
    syncKeyedRows(rows_, std::move(conversations), [](const core_client::Conversation& c) { return c.id; }, *this);
}

int ConversationListModel::selectedRow() const {
    // Returns -1 both when nothing is selected and when the selected conversation is not in the
    // list, so callers must check before using it as a row.
    if (!selectedId_) return -1;
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
        if (rows_[static_cast<std::size_t>(row)].id == *selectedId_) return row;
    return -1;
}

void ConversationListModel::setSelectedId(std::optional<std::int64_t> id) {
    if (id == selectedId_) return;
    const auto old = std::exchange(selectedId_, id);
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const auto rowId = rows_[static_cast<std::size_t>(row)].id;
        // An empty optional equals no id, so clearing the selection signals just the row that had
        // it.
        if ((old == rowId) != (selectedId_ == rowId)) selectionChanged(row, IsSelectedRole);
    }
}

}  // namespace qv
