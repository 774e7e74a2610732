// The application's objects that the core calls back, and the tables through
// which it reaches them.
//
// An object passed to the core crosses as an odd handle (1, 3, 5, ...), a new
// one each time it is passed; the core gives every handle back exactly once
// through the table's free slot. The tables are shared by all threads; the
// core may call them from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core_client/records.h"

namespace core_client {

// Progress of a device backup; called on the thread that polls the backup.
class BackupObserver {
public:
    virtual ~BackupObserver() = default;
    virtual void on_progress(const BackupProgress& progress) = 0;
};

// Phases and counts of an export; called on the exporting thread.
class ExportObserver {
public:
    virtual ~ExportObserver() = default;
    virtual void on_progress(ExportPhase phase, std::uint64_t done, std::uint64_t total) = 0;
};

// A reduced JPEG of a picture, at most maxPixels on its longer side, or nothing.
// An export asks from its attachment threads, several pictures at once.
class ImagePreviewer {
public:
    virtual ~ImagePreviewer() = default;
    virtual std::optional<Bytes> preview_jpeg(const std::string& path, std::uint32_t maxPixels) = 0;
};

// The objects behind the handles of one interface.
template <class T>
class HandleTable {
public:
    // Enters `object` under a fresh odd handle.
    std::uint64_t insert(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        const auto handle = next_;
        next_ += 2;
        objects_.emplace(handle, std::move(object));
        return handle;
    }
    std::shared_ptr<T> find(std::uint64_t handle) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }
    // Forgets a handle; an unknown one is ignored.
    void remove(std::uint64_t handle) {
        std::shared_ptr<T> released;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        if (auto it = objects_.find(handle); it != objects_.end()) {
            released = std::move(it->second);
            objects_.erase(it);
        }
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<T>> objects_;
    std::uint64_t next_ = 1;
};

HandleTable<BackupObserver>& backup_observers();
HandleTable<ExportObserver>& export_observers();
HandleTable<ImagePreviewer>& image_previewers();

// Registers the three tables with the core; done once by the contract check.
void register_callback_tables();

}  // namespace core_client
