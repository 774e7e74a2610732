/*
 * Runs OpenSSL's client side over two memory BIOs, so ciphertext reaches the inner stream through
 * Session's flush and feed rather than through a socket. The handshake, reads and writes share one
 * pattern: call OpenSSL, and when it wants input, send what it has queued, wait for bytes from the
 * phone and call again. TlsStream::handshake prepares the session at once, then returns a task
 * that runs the handshake under a time limit and compares the peer's certificate before a
 * TlsStream exists. The error queue is cleared before each of these calls because SSL_get_error
 * also looks at it.
 */
#include "device/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace device {
namespace {

struct SslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SslFree {
    void operator()(SSL* p) const { SSL_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};

// Takes the oldest queued error, usually the root cause, and drops the rest so that they cannot be
// blamed on a later call. It has to run before anything else touches the queue; an empty queue
// gives the generic text.
std::string openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown TLS failure";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The BIO only views `pem`, which is enough because the parsed certificate no longer depends on
// it. Unreadable input gives null and may leave errors queued; handshake clears them at the end of
// its setup.
std::unique_ptr<X509, X509Free> read_certificate(const std::vector<std::uint8_t>& pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    return std::unique_ptr<X509, X509Free>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Works as read_certificate does. Neither a passphrase nor a callback for one is supplied, so the
// key is expected to be unencrypted PEM.
std::unique_ptr<EVP_PKEY, PkeyFree> read_private_key(const std::vector<std::uint8_t>& pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    return std::unique_ptr<EVP_PKEY, PkeyFree>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// The phone's chain is not checked against any authority: the only phone
// accepted is the one whose certificate equals the pair record's, checked
// after the handshake.
int accept_for_pinning(int, X509_STORE_CTX*) { return 1; }

}  // namespace

// Held through a unique_ptr so that its address stays the same when ownership moves from the
// handshake task into the TlsStream.
struct TlsStream::Session {
    std::unique_ptr<ByteStream> inner;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
    std::unique_ptr<SSL, SslFree> ssl;
    BIO* incoming = nullptr;  // owned by ssl
    BIO* outgoing = nullptr;  // owned by ssl
    std::unique_ptr<X509, X509Free> expected_peer;

    // Sends whatever OpenSSL has produced.
    Task<DeviceResult<Done>> flush() {
        const std::size_t pending = BIO_ctrl_pending(outgoing);
        if (pending == 0) co_return Done{};
        Bytes bytes(pending);
        const int n = BIO_read(outgoing, bytes.data(), static_cast<int>(bytes.size()));
        // Shrinks to what was really read; a failed read leaves an empty buffer rather than a
        // negative size.
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        co_return co_await inner->write_all(std::move(bytes));
    }

    // Hands OpenSSL the next bytes from the phone.
    Task<DeviceResult<Done>> feed() {
        // One feed may bring only part of a TLS record. OpenSSL then reports SSL_ERROR_WANT_READ
        // again and the caller's loop feeds once more.
        CO_TRY(bytes, co_await inner->read_some(16 * 1024));
        BIO_write(incoming, bytes.data(), static_cast<int>(bytes.size()));
        co_return Done{};
    }
};

namespace {

using SessionPtr = std::unique_ptr<TlsStream::Session>;

Task<DeviceResult<Done>> run_handshake(TlsStream::Session& session) {
    for (;;) {
        ERR_clear_error();
        const int r = SSL_do_handshake(session.ssl.get());
        // The error kind and its text are both taken before the first co_await: OpenSSL's error
        // queue belongs to the thread, and other work may run on it while this task is suspended.
        const int err = r == 1 ? SSL_ERROR_NONE : SSL_get_error(session.ssl.get(), r);
        const std::string reason = err == SSL_ERROR_NONE || err == SSL_ERROR_WANT_READ ? "" : openssl_reason();
        // Flushed before the result is examined, so the client's last handshake message goes out
        // on success and an alert OpenSSL has queued still reaches the phone on failure.
        CO_TRY_VOID(co_await session.flush());
        if (err == SSL_ERROR_NONE) break;
        if (err != SSL_ERROR_WANT_READ) co_return device_failure("TLS handshake with the device failed: " + reason);
        CO_TRY_VOID(co_await session.feed());
    }
    // SSL_get1_peer_certificate returns a reference the caller owns, hence the unique_ptr.
    // X509_cmp gives 0 for equal certificates.
    std::unique_ptr<X509, X509Free> peer(SSL_get1_peer_certificate(session.ssl.get()));
    if (!peer || X509_cmp(peer.get(), session.expected_peer.get()) != 0)
        co_return device_failure("the device's TLS certificate is not the one of its pair record");
    co_return Done{};
}

}  // namespace

TlsStream::TlsStream(std::unique_ptr<Session> session) : session_(std::move(session)) {}
// Defaulted here and not in the header because deleting the unique_ptr needs the complete Session
// type.
TlsStream::~TlsStream() = default;

Task<DeviceResult<std::unique_ptr<TlsStream>>> TlsStream::handshake(std::unique_ptr<ByteStream> inner,
                                                                     const PairRecord& record,
                                                                     std::chrono::milliseconds limit) {
    // Everything taken from the record is prepared before the task starts,
    // so the task owns all it uses.
    auto session = std::make_unique<Session>();
    session->inner = std::move(inner);
    // Setup runs outside any coroutine, so a failure is kept as text and reported by the task once
    // it runs. An empty text means setup succeeded.
    std::string setup_failure;
    auto certificate = read_certificate(record.host_certificate);
    auto key = read_private_key(record.host_private_key);
    session->expected_peer = read_certificate(record.device_certificate);
    session->ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!certificate || !key || !session->expected_peer) {
        setup_failure = "the pair record's certificates or key cannot be read";
    } else if (!session->ctx) {
        setup_failure = "cannot set up TLS: " + openssl_reason();
    } else {
        SSL_CTX* ctx = session->ctx.get();
        // Phones of every age must be reachable: older ones speak TLS 1.0 with
        // small keys. The exact-certificate check below is what protects the
        // session.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        // Permits phones without secure renegotiation support, which OpenSSL 3 otherwise refuses.
        SSL_CTX_set_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, accept_for_pinning);
        // The context takes its own references, so `certificate` and `key` may be freed when this
        // function returns. Loading the certificate first makes a key that does not match it fail
        // here instead of during the handshake.
        if (SSL_CTX_use_certificate(ctx, certificate.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
            setup_failure = "the pair record's host certificate or key cannot be used: " + openssl_reason();
        } else {
            session->ssl.reset(SSL_new(ctx));
            session->incoming = BIO_new(BIO_s_mem());
            session->outgoing = BIO_new(BIO_s_mem());
            if (!session->ssl || !session->incoming || !session->outgoing) {
                // Neither BIO belongs to the SSL object yet, so both are freed by hand; BIO_free
                // accepts null for the one that was not created.
                BIO_free(session->incoming);
                BIO_free(session->outgoing);
                session->incoming = session->outgoing = nullptr;
                setup_failure = "cannot set up TLS: " + openssl_reason();
            } else {
                // With -1 an empty buffer means "try again later", which surfaces as
                // SSL_ERROR_WANT_READ. With 0 it would look like the end of the connection.
                BIO_set_mem_eof_return(session->incoming, -1);
                BIO_set_mem_eof_return(session->outgoing, -1);
                // Ownership of both BIOs passes to the SSL object here; the raw pointers in
                // Session stay usable as long as `ssl` lives.
                SSL_set_bio(session->ssl.get(), session->incoming, session->outgoing);
                SSL_set_connect_state(session->ssl.get());
            }
        }
    }
    ERR_clear_error();

    // Everything is passed as a parameter, not captured: parameters live in the coroutine's frame,
    // while captures would die with this temporary lambda before the task finishes.
    return [](SessionPtr session, std::string setup_failure,
              std::chrono::milliseconds limit) -> Task<DeviceResult<std::unique_ptr<TlsStream>>> {
        if (!setup_failure.empty()) co_return device_failure(std::move(setup_failure));
        // Index 1 of the outcome is the Sleep, index 0 the handshake. The session stays in this
        // frame for the whole race, so the reference given to run_handshake remains valid.
        auto outcome = co_await race(run_handshake(*session), Sleep(limit));
        if (outcome.index() == 1) co_return device_failure("TLS handshake with the device timed out");
        CO_TRY_VOID(std::get<0>(std::move(outcome)));
        co_return std::unique_ptr<TlsStream>(new TlsStream(std::move(session)));
    }(std::move(session), std::move(setup_failure), limit);
}

// Encrypts everything into the outgoing BIO and sends it with the final flush. For 40000 bytes
// SSL_write makes three records, of 16384, 16384 and 7232 bytes, before anything is sent. An empty
// input only flushes.
Task<DeviceResult<Done>> TlsStream::write_all(Bytes bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ERR_clear_error();
        const int n = SSL_write(session_->ssl.get(), bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int err = SSL_get_error(session_->ssl.get(), n);
        if (err != SSL_ERROR_WANT_READ) co_return device_failure("TLS write to the device failed: " + openssl_reason());
        // The pending output goes first because the phone may be waiting for it before it answers.
        // `bytes` and `sent` stay unchanged, as OpenSSL requires when a write is repeated.
        CO_TRY_VOID(co_await session_->flush());
        CO_TRY_VOID(co_await session_->feed());
    }
    co_return co_await session_->flush();
}

Task<DeviceResult<Bytes>> TlsStream::read_some(std::size_t max) {
    // A TLS record carries at most 16384 bytes of plaintext, so a larger buffer would gain nothing
    // from one SSL_read.
    Bytes buffer(std::min<std::size_t>(max, 16 * 1024));
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(session_->ssl.get(), buffer.data(), static_cast<int>(buffer.size()));
        if (n > 0) {
            buffer.resize(static_cast<std::size_t>(n));
            co_return std::move(buffer);
        }
        const int err = SSL_get_error(session_->ssl.get(), n);
        // The phone's orderly close is reported as a failure, so a successful read holds at least
        // one byte.
        if (err == SSL_ERROR_ZERO_RETURN) co_return device_failure("the device closed the TLS session");
        if (err != SSL_ERROR_WANT_READ) co_return device_failure("TLS read from the device failed: " + openssl_reason());
        // Reading can also produce output, such as a reply to a key update, and it must leave
        // before this task waits for input.
        CO_TRY_VOID(co_await session_->flush());
        CO_TRY_VOID(co_await session_->feed());
    }
}

}  // namespace device
