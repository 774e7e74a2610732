/*
 * Runs a chain of device listings in three steps. The main thread notes which phones already have
 * details, a worker lists the phones and reads the missing details, and the completion merges both
 * into the host's list. Only that completion starts the timer for the next listing, so a slow
 * answer delays the chain instead of overlapping it. A loop number travels with each listing and
 * decides whether it may continue the chain.
 */
#include "device/device_polling.h"

#include <QLoggingCategory>
#include <algorithm>
#include <map>
#include <set>

#include "process/worker_pools.h"
#include "shared/formatting.h"

namespace qv {

Q_LOGGING_CATEGORY(devicesLog, "quorvance.devices")

namespace {

struct Listing {
    Outcome<std::vector<core_client::ConnectedDevice>> devices;
    std::map<std::string, core_client::DeviceInfo> details;  // read in this listing
};

}  // namespace

DevicePolling::DevicePolling(DeviceHost& host, WorkerPools& pools, DeviceCalls calls,
                             std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), host_(host), pools_(pools), calls_(std::move(calls)), interval_(interval) {
    next_.setSingleShot(true);
    next_.setTimerType(Qt::PreciseTimer);
    connect(&next_, &QTimer::timeout, this, [this] { refresh(loop_); });
}

void DevicePolling::start() {
    // Gives this loop a new number. With loop 1's listing still in flight, a restart makes loop_
    // 2: that listing still applies its result, but 1 no longer matches, so two chains never run
    // side by side.
    stop();
    running_ = true;
    refresh(loop_);
}

void DevicePolling::stop() {
    next_.stop();
    running_ = false;
    ++loop_;
}

// Zero matches no started loop, as loop_ is at least 1 once start has run; this listing therefore
// never starts the timer.
void DevicePolling::refreshDevices(std::function<void()> done) { refresh(0, std::move(done)); }

void DevicePolling::refresh(std::uint64_t loop, std::function<void()> done) {
    // Details already known stay with their entry: only paired phones
    // without them are asked.
    std::set<std::string> described;
    // Collected before the worker starts, because the host belongs to the main thread; the worker
    // sees only this copy.
    for (const auto& entry : host_.devices())
        if (entry.info) described.insert(entry.udid);
    pools_.run(
        WorkKind::deviceListing, this,
        [calls = calls_, described = std::move(described)] {
            Listing listing{calls.list(), {}};
            if (listing.devices) {
                for (const auto& device : *listing.devices) {
                    // The last test covers a phone listed twice in one answer: once its details
                    // are read, it is not asked again.
                    if (!device.paired || described.contains(device.udid) || listing.details.contains(device.udid))
                        continue;
                    // A phone whose details cannot be read is shown without
                    // them and asked again at the next listing.
                    if (auto info = calls.info(device.udid)) listing.details.emplace(device.udid, std::move(*info));
                }
            }
            return listing;
        },
        [this, loop, done = std::move(done)](Listing listing) {
            if (!listing.devices) {
                const QString detail = userMessage(listing.devices.error());
                // Polling would repeat the same failure at each interval. A success clears
                // lastFailure_, so the same text is logged again if it returns later.
                if (detail != lastFailure_) qCWarning(devicesLog) << "listing the iPhones failed:" << detail;
                lastFailure_ = detail;
                host_.setDeviceError(detail);
            } else {
                lastFailure_.clear();
                host_.setDeviceError(std::nullopt);
                std::vector<DeviceEntry> entries;
                std::set<std::string> seen;
                for (const auto& device : *listing.devices) {
                    // The first entry of a udid wins, and its transport and pairing are the ones
                    // shown.
                    if (!seen.insert(device.udid).second) continue;
                    DeviceEntry entry{device.udid, device.transport, device.paired, std::nullopt};
                    const auto& known = host_.devices();
                    // Looks at the host's list as it is now, since another listing may have been
                    // applied while this one ran. Details already there take precedence over those
                    // just read.
                    if (auto it = std::ranges::find(known, device.udid, &DeviceEntry::udid); it != known.end())
                        entry.info = it->info;
                    if (!entry.info)
                        if (auto read = listing.details.find(device.udid); read != listing.details.end())
                            entry.info = read->second;
                    entries.push_back(std::move(entry));
                }
                host_.setDevices(std::move(entries));
            }
            emit refreshed();
            if (done) done();
            // Checked last, so that a stop or start made by an observer or by done already counts.
            if (running_ && loop == loop_) next_.start(interval_);
        });
}

}  // namespace qv
