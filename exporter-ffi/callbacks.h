// The application's objects that the core calls back: proxies over the
// registered callback tables. A proxy owns one application handle and calls
// the table's free slot with it exactly once, when the last holder drops it.
//
// A callback that does not report success ends the running operation as an
// unexpected failure: the proxy throws CallbackFailure, which passes out of the
// operation (poisoning a session whose lock is held) up to the entry frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "message_core.h"
#include "records.h"

namespace ffi {

class CallbackFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void register_table(const MessageCoreVTableBackupObserver* table);
void register_table(const MessageCoreVTableExportObserver* table);
void register_table(const MessageCoreVTableImagePreviewer* table);

template <class Table>
class Proxy {
public:
    // Wraps an application handle. The application issues odd handles only;
    // 0 and even values are refused (the core makes no callback objects of its
    // own, so such a value could only be a bad address). Throws when the
    // handle is refused or the interface's table is not registered.
    static std::shared_ptr<Proxy> lift(std::uint64_t handle);

    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    std::uint64_t handle() const { return handle_; }

protected:
    Proxy(const Table* table, std::uint64_t handle) : table_(table), handle_(handle) {}
    const Table* table_;
    std::uint64_t handle_;
};

class BackupObserver : public Proxy<MessageCoreVTableBackupObserver> {
public:
    using Proxy::Proxy;
    void on_progress(const BackupProgress& progress);
};

class ExportObserver : public Proxy<MessageCoreVTableExportObserver> {
public:
    using Proxy::Proxy;
    void on_progress(ExportPhase phase, std::uint64_t done, std::uint64_t total);
};

class ImagePreviewer : public Proxy<MessageCoreVTableImagePreviewer> {
public:
    using Proxy::Proxy;
    // A reduced JPEG of the picture at `path`, at most maxPixels on its longer
    // side, or nothing.
    std::optional<Bytes> preview_jpeg(const std::string& path, std::uint32_t maxPixels);
};

std::shared_ptr<BackupObserver> lift_backup_observer(std::uint64_t handle);
std::shared_ptr<ExportObserver> lift_export_observer(std::uint64_t handle);
std::shared_ptr<ImagePreviewer> lift_image_previewer(std::uint64_t handle);

// Reads the optional previewer argument: a tag byte, then the handle as 8 bytes.
// A handle inside an unreadable buffer cannot be freed.
std::optional<std::uint64_t> read_optional_handle(std::span<const std::uint8_t> bytes, std::string& failure);

}  // namespace ffi
