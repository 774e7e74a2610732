// Brings a list model's rows to a new list one change at a time, rows matched
// by their key (a backup's path, a device's udid, a conversation's id): a row
// that stays keeps its delegate, a changed row is reported as changed, and
// only rows that come or go are inserted or removed. A list refreshed every
// few seconds thus leaves the views' hover, focus and scroll state alone.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <algorithm>
#include <set>
#include <vector>

namespace qv {

// What the sync needs of the model: QAbstractItemModel's protected
// notifications, forwarded by the model that calls it.
struct RowNotifier {
    virtual ~RowNotifier() = default;
    virtual void beginInsert(int row) = 0;
    virtual void endInsert() = 0;
    virtual void beginRemove(int row) = 0;
    virtual void endRemove() = 0;
    virtual void beginMove(int from, int to) = 0;  // `to` as QAbstractItemModel::beginMoveRows counts it
    virtual void endMove() = 0;
    virtual void beginReset() = 0;
    virtual void endReset() = 0;
    virtual void changed(int row) = 0;
};

template <typename Row, typename KeyOf>
bool keysUnique(const std::vector<Row>& rows, KeyOf keyOf) {
    std::set<decltype(keyOf(rows.front()))> seen;
    for (const auto& row : rows)
        if (!seen.insert(keyOf(row)).second) return false;
    return true;
}

template <typename Row, typename KeyOf>
void syncKeyedRows(std::vector<Row>& rows, std::vector<Row> next, KeyOf keyOf, RowNotifier& notify) {
    if (rows == next) return;
    // Repeated keys cannot be matched row for row: start over.
    if ((!rows.empty() && !keysUnique(rows, keyOf)) || (!next.empty() && !keysUnique(next, keyOf))) {
        notify.beginReset();
        rows = std::move(next);
        notify.endReset();
        return;
    }
    std::set<decltype(keyOf(next.front()))> wanted;
    for (const auto& row : next) wanted.insert(keyOf(row));
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(keyOf(rows[i]))) continue;
        notify.beginRemove(i);
        rows.erase(rows.begin() + i);
        notify.endRemove();
    }
    for (int i = 0; i < static_cast<int>(next.size()); ++i) {
        const auto key = keyOf(next[i]);
        if (i >= static_cast<int>(rows.size()) || keyOf(rows[i]) != key) {
            auto found = std::find_if(rows.begin() + std::min<std::size_t>(i, rows.size()), rows.end(),
                                      [&](const Row& row) { return keyOf(row) == key; });
            if (found == rows.end()) {
                notify.beginInsert(i);
                rows.insert(rows.begin() + i, next[i]);
                notify.endInsert();
                continue;
            }
            const int from = static_cast<int>(found - rows.begin());
            notify.beginMove(from, i);
            Row moved = std::move(*found);
            rows.erase(found);
            rows.insert(rows.begin() + i, std::move(moved));
            notify.endMove();
        }
        if (!(rows[i] == next[i])) {
            rows[i] = next[i];
            notify.changed(i);
        }
    }
}

}  // namespace qv
