// TLS over another byte stream, as lockdown and its services speak it: the
// client presents the pair record's host certificate and key, and accepts
// only the phone whose certificate is the pair record's DeviceCertificate.
//
// OpenSSL works on memory buffers here; the bytes travel through the inner
// stream inside the task, so the session belongs to the task that polls it.
#pragma once

#include <chrono>
#include <memory>

#include "device/records.h"
#include "device/stream.h"

namespace device {

class TlsStream final : public ByteStream {
public:
    // Runs the handshake over `inner` within `limit`; a handshake that does
    // not finish in time, fails, or meets a phone with another certificate
    // fails as a device error.
    static Task<DeviceResult<std::unique_ptr<TlsStream>>> handshake(std::unique_ptr<ByteStream> inner,
                                                                      const PairRecord& record,
                                                                      std::chrono::milliseconds limit);
    ~TlsStream() override;

    Task<DeviceResult<Done>> write_all(Bytes bytes) override;
    Task<DeviceResult<Bytes>> read_some(std::size_t max) override;

    struct Session;

private:
    explicit TlsStream(std::unique_ptr<Session> session);
    std::unique_ptr<Session> session_;
};

}  // namespace device
