// A whole export of 10,000 text messages in one script: Latin, or Chinese,
// Japanese and Korean mixed. The CJK faces are large files, loaded only when
// a text needs them: the Latin case shows what they cost an export without
// such text, the CJK case what drawing with them costs. Run one case a
// process to read its own peak memory:
//   scripts/bench bench_export_scripts --benchmark_filter=Cjk
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <string>

#include "export/export_job.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"
#include "timed_export.h"

namespace {

constexpr int kMessages = 10000;

std::string latin_text(int i) {
    static const std::array<std::string, 4> texts = {
        "Are we still on for the meeting tomorrow at ten?",
        "I sent the signed copy over this morning; let me know when it arrives.",
        "Yes, see you there.",
        "The invoice still shows the old address, can you have it corrected before Friday?",
    };
    return texts[static_cast<std::size_t>(i) % texts.size()] + " #" + std::to_string(i);
}

std::string cjk_text(int i) {
    static const std::array<std::string, 4> texts = {
        "明天上午十点的会议还照常进行吗？我已经把签好的合同寄过去了。",
        "今朝、署名済みの書類を送りました。届いたら教えてください。",
        "금요일 전에 청구서의 주소를 고쳐 주실 수 있나요? 감사합니다.",
        "好的，到时候见。請確認一下附件裡的地址是否正確。",
    };
    return texts[static_cast<std::size_t>(i) % texts.size()] + " #" + std::to_string(i);
}

// One chat whose messages alternate between the owner and the other party,
// a minute apart.
void write_backup(const std::filesystem::path& dir, std::string (*text_of)(int)) {
    const std::filesystem::path db_path = dir.string() + ".sms.db";
    {
        fixtures::SmsDbBuilder sms(db_path);
        const auto other = sms.handle("+15550001");
        const auto chat = sms.chat("+15550001", std::nullopt, {other});
        sms.begin();
        for (int i = 0; i < kMessages; ++i) {
            fixtures::MessageRow row;
            row.guid = "m-" + std::to_string(i);
            row.date = fixtures::apple_ns(1'700'000'000'000 + i * 60'000LL);
            row.text = text_of(i);
            row.is_from_me = i % 2 == 1;
            row.handle_id = row.is_from_me ? 0 : other;
            sms.message(chat, row);
        }
        sms.commit();
    }
    fixtures::BackupBuilder(dir).add_file_from("HomeDomain", "Library/SMS/sms.db", db_path).write();
    std::filesystem::remove(db_path);
}

void export_texts(benchmark::State& state, std::string (*text_of)(int)) {
    fixtures::TempDir dir{"bench_export_scripts"};
    write_backup(dir / "backup", text_of);
    auto session = Session::open(dir / "backup", std::nullopt, dir / "work");
    if (!session) {
        state.SkipWithError(session.error().display().c_str());
        return;
    }
    auto conversations = (*session)->conversations();
    if (!conversations || conversations->empty()) {
        state.SkipWithError("no conversation");
        return;
    }
    export_::ExportOptions options;
    options.conversation_id = conversations->front().id;
    options.time_zone = "America/New_York";
    options.numbering = export_::Numbering::bates("QV", 1, 6);
    if (auto summary = export_each_iteration(state, **session, options))
        state.counters["pdf_a"] = summary->pdf_a;
}

void BM_Latin(benchmark::State& state) { export_texts(state, latin_text); }
void BM_Cjk(benchmark::State& state) { export_texts(state, cjk_text); }

BENCHMARK(BM_Latin)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Cjk)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
