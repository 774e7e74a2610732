// Throughput of reading encrypted backup files: decrypting a 100 MB stored
// file, hashing it, extracting it, and unlocking a keybag with the phone's
// real iteration counts. The openssl command-line runs on the same bytes are
// the yardstick (run: scripts/bench bench_backup_decrypt).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fmt/format.h>
#include <memory>

#include "base/file_io.h"
#include "base/sha256.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/backup.h"
#include "store/keybag.h"

namespace {

// A multiple of the 16-byte AES block: 100,000,000 / 16 = 6,250,000 blocks. Nearly all throughput
// figures below divide this plaintext size by the time, even where the stored file is what is
// read, so their rates compare directly.
constexpr std::size_t file_size = 100 * 1000 * 1000;
constexpr char domain[] = "HomeDomain";
constexpr char path[] = "Library/SMS/sms.db";

// The order of the members matters: tmp comes first, so it is destroyed last, after the backup
// that was opened inside its folder.
struct Fixture {
    fixtures::TempDir tmp{"bench_backup"};
    std::optional<Backup> backup;
    FileEntry entry;
    std::filesystem::path stored;
    Key256 file_key{};

    Fixture() {
        Bytes content(file_size);
        std::uint64_t state = 0x9E3779B97F4A7C15;
        for (auto& byte : content) {
            // One xorshift step per byte, keeping the low eight bits. The fixed start value gives
            // the same content on every run; it must not be zero, because zero would map to itself
            // and fill the file with zeros.
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            byte = static_cast<std::uint8_t>(state);
        }
        fixtures::BackupBuilder builder(tmp / "backup");
        builder.encrypted("benchmark", 1).add_file(domain, path, content);
        builder.write();
        // Opened only after write() has put the backup on disk, hence the optional member filled
        // by emplace.
        backup.emplace(Backup::open(tmp / "backup", std::string("benchmark"), tmp / "work").value());
        entry = *backup->find(domain, path).value();
        stored = builder.stored_path(domain, path);
        // Unwrapped once here, so that the benchmarks that take the bare key time AES without the
        // key unwrapping.
        file_key = backup::unwrap_with_class(backup->class_keys(), *entry.file.encryption_key).value();
    }
};

Fixture& fixture() {
    // Built by the first benchmark that asks and shared by the rest. Callers fetch it before their
    // timing loop, which keeps the making of the 100 MB backup out of the measured time.
    static Fixture instance;
    return instance;
}

// The baseline for the benchmarks that read through the backup: the stored bytes are loaded with
// no decryption. Allocating and freeing the buffer counts in each iteration.
void BM_ReadWholeFile(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(files::read_all(f.stored).value().data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadDecrypt(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        Bytes bytes = f.backup->read(f.entry).value();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_ReadDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadDecryptSha256(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        Bytes bytes = f.backup->read(f.entry).value();
        // A second pass over the finished plaintext, so the time should be near that of
        // BM_ReadDecrypt plus BM_Sha256InMemory.
        benchmark::DoNotOptimize(sha256(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_ReadDecryptSha256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AesCbcDecryptInMemory(benchmark::State& state) {
    Fixture& f = fixture();
    // CBC needs whole blocks: 100,000,016 bytes are 6,250,001 of them. The rate below counts this
    // length, not file_size.
    Bytes buffer(file_size + 16, 0x5a);
    for (auto _ : state)
        benchmark::DoNotOptimize(backup::aes_cbc_decrypt(f.file_key, buffer));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_AesCbcDecryptInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256InMemory(benchmark::State& state) {
    Bytes buffer(file_size, 0x5a);
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256(buffer));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256File(benchmark::State& state) {
    Fixture& f = fixture();
    // Hashes the stored, still encrypted bytes, the same input that BM_OpensslDgstSha256 gives to
    // openssl.
    for (auto _ : state)
        benchmark::DoNotOptimize(session::sha256_file(f.stored).value());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime();

// Includes the flush to disk before the rename.
void BM_Extract(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.backup->extract(domain, path, f.tmp / "out" / "sms.db").value());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times a whole shell command, process start included. The work happens in child processes, whose
// CPU time this process's own figure leaves out, so the callers register with UseRealTime.
void run_command(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            // SkipWithError does not end the loop by itself.
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

// The same stored file through the openssl command: decrypt to /dev/null.
void BM_OpensslEncDecrypt(benchmark::State& state) {
    Fixture& f = fixture();
    // With -nopad openssl neither checks nor strips padding, so each block is decrypted and
    // written as it is.
    run_command(state, fmt::format("openssl enc -d -aes-256-cbc -nopad -K {} -iv 00000000000000000000000000000000 "
                                   "-in '{}' -out /dev/null",
                                   to_hex(f.file_key), f.stored.string()));
}
BENCHMARK(BM_OpensslEncDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslDgstSha256(benchmark::State& state) {
    Fixture& f = fixture();
    run_command(state, fmt::format("openssl dgst -sha256 '{}' > /dev/null", f.stored.string()));
}
BENCHMARK(BM_OpensslDgstSha256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The phone's counts: 10,000,000 rounds of PBKDF2-HMAC-SHA256, then 10,000
// of PBKDF2-HMAC-SHA1. This is the floor of opening an encrypted backup.
void BM_KeybagUnlockRealCounts(benchmark::State& state) {
    std::mt19937_64 random(1);
    // Static, so that repeated calls of this function reuse one keybag instead of generating it
    // again; the generator above, with its fixed seed, then goes unused.
    static const auto generated = fixtures::make_keybag(
        {.password = "benchmark", .iterations = 10'000, .dpic = 10'000'000, .dpsl = true, .classes = {1, 2, 3, 4}},
        random);
    const Keybag keybag = Keybag::parse(generated.bytes).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(Keybag::unlock(keybag, as_bytes("benchmark")).value());
}
// A fixed count, since one unlock already takes 10,010,000 rounds and the library would otherwise
// pick the number itself.
BENCHMARK(BM_KeybagUnlockRealCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
