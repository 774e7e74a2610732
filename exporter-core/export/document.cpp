// "Messages.pdf" laid out once: the pieces are laid out and their rows
// placed on pages, the pieces kept in a scratch file; then read back to
// fill and draw the pages one at a time.
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "export/job.h"
#include "export/ordered_work.h"
#include "export/pdf/typesetter.h"

namespace export_ {

// The page's rows, the compositions they are in, and its header and footer.
struct PageBundle {
    std::vector<pdf::PlacedRow> rows;
    std::vector<std::shared_ptr<const pdf::Composition>> holding;
    pdf::PageChrome chrome;
};

namespace {

// Messages laid out together by one layout thread.
constexpr std::size_t kBatchMessages = 64;
// Batches laid out ahead of the one being placed, over all threads.
constexpr std::size_t kBatchesAhead = 8;
constexpr std::size_t kLayoutThreads = 2;
// Pages laid out ahead of the one being drawn.
constexpr std::size_t kPagesAhead = 4;

struct PlannedRow {
    pdf::RowShape shape;
    std::optional<std::size_t> message;
};

std::vector<PlannedRow> planned_rows(const pdf::Composition& composition) {
    std::vector<PlannedRow> rows;
    rows.reserve(composition.rows.size());
    for (const pdf::Row& row : composition.rows)
        rows.push_back({{row.height, row.keep_with_next, row.break_before}, row.message});
    return rows;
}

// What one batch of messages gave: its rows' shapes, and its pieces (one
// per message) as the layout file writes them.
struct LaidOutBatch {
    std::vector<PlannedRow> rows;
    std::string block;
};

// The window of one batch's messages.
Result<MessageWindow> batch_window(MessageSource& messages, std::size_t batch) {
    return read_window(messages, batch * kBatchMessages, (batch + 1) * kBatchMessages);
}

// Pages handed from the thread that lays them out to the one that draws
// them, a few at most.
class PageQueue {
public:
    // Waits for room; false once the drawing side has stopped taking pages.
    bool push(PageBundle bundle) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return abandoned_ || pages_.size() < kPagesAhead; });
        if (abandoned_)
            return false;
        pages_.push_back(std::move(bundle));
        lock.unlock();
        changed_.notify_all();
        return true;
    }
    // The next page, or nothing once the laying out has ended.
    std::optional<PageBundle> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || !pages_.empty(); });
        if (pages_.empty())
            return std::nullopt;
        PageBundle bundle = std::move(pages_.front());
        pages_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return bundle;
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }
    void abandon() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
            pages_.clear();
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PageBundle> pages_;
    bool ended_ = false;
    bool abandoned_ = false;
};

}  // namespace

Result<Job::LaidOutDocument> Job::lay_out_document(const pdf::ExportFonts& fonts, pdf::Typesetter& typesetter,
                                                   MessageSource& messages, const PeriodSummary& period,
                                                   const std::vector<Exhibit>& exhibits,
                                                   const SourceEvidence& evidence, const MessageLookups& lookup,
                                                   const std::filesystem::path& scratch_folder) const {
    LaidOutDocument document;
    document.pieces = TRY(pdf::LayoutFile::create(scratch_folder));
    pdf::LayoutFile& pieces = *document.pieces;
    PagePlan& plan = document.plan;
    const pdf::Composition shape = start_composition();
    pdf::Paginator paginator(shape.height, shape.margin);
    plan.page_of.assign(messages.size(), 0);
    std::vector<bool> placed(messages.size(), false);
    // The rows handed to the paginator and not yet placed.
    std::deque<PlannedRow> waiting;

    auto place = [&](const std::vector<PlannedRow>& rows) {
        for (const PlannedRow& row : rows) {
            waiting.push_back(row);
            paginator.add(row.shape);
        }
        paginator.drain([&](std::size_t index, std::size_t page, float top) {
            const PlannedRow row = waiting.front();
            waiting.pop_front();
            if (page == plan.page_starts.size()) {
                plan.page_starts.push_back(index);
                plan.page_ends.push_back(top);
            }
            plan.page_ends[page] = top + row.shape.height;
            if (row.message && *row.message < messages.size() && !placed[*row.message]) {
                plan.page_of[*row.message] = page;
                placed[*row.message] = true;
            }
            ++plan.rows;
        });
    };

    {
        pdf::Composition cover = start_composition();
        compose_cover(typesetter, cover, period, exhibits, evidence);
        std::string block;
        pieces.encode(cover, block);
        TRY_VOID(pieces.append(block));
        place(planned_rows(cover));
    }
    const std::size_t batches = (messages.size() + kBatchMessages - 1) / kBatchMessages;
    // Batches are laid out on a few threads, each with a typesetter of its
    // own (made on that thread when it takes its first batch), and placed
    // in document order. The typesetters outlive the work and are kept, so
    // that the texts they laid out can still be drawn.
    std::vector<std::unique_ptr<pdf::Typesetter>> typesetters(kLayoutThreads);
    {
        OrderedWork<Result<LaidOutBatch>> layout(
            batches,
            [&](std::size_t batch, std::size_t worker) -> Result<LaidOutBatch> {
                if (!typesetters[worker])
                    typesetters[worker] = std::make_unique<pdf::Typesetter>(TRY(fonts.typesetter()));
                pdf::Typesetter& own = *typesetters[worker];
                const MessageWindow window = TRY(batch_window(messages, batch));
                LaidOutBatch laid_out;
                for (std::size_t i = window.begin; i < window.end(); ++i) {
                    pdf::Composition piece = start_composition();
                    compose_message(own, piece, window, i, lookup);
                    std::vector<PlannedRow> rows = planned_rows(piece);
                    laid_out.rows.insert(laid_out.rows.end(), rows.begin(), rows.end());
                    pieces.encode(piece, laid_out.block);
                }
                return laid_out;
            },
            kLayoutThreads, kBatchesAhead);
        for (std::size_t batch = 0; batch < batches; ++batch) {
            const LaidOutBatch laid_out = TRY(layout.next());
            TRY_VOID(pieces.append(laid_out.block));
            place(laid_out.rows);
            progress({std::min((batch + 1) * kBatchMessages, messages.size()), messages.size(), ExportPhase::Layout});
        }
    }
    for (std::unique_ptr<pdf::Typesetter>& own : typesetters)
        if (own)
            document.typesetters.push_back(std::move(own));
    paginator.finish();
    place({});
    if (plan.page_starts.empty()) {
        plan.page_starts.push_back(0);
        plan.page_ends.push_back(0);
    }
    return document;
}

pdf::PageSource Job::pdf_pages(pdf::Typesetter& typesetter, const pdf::Chrome& chrome,
                               const LaidOutDocument& document) const {
    // One thread reads the pieces back and fills the pages with them (and
    // lays out each page's header and footer), while the caller's thread
    // draws the pages.
    return [this, &typesetter, &chrome, &document](const pdf::DrawPage& draw) -> Result<void> {
        PageQueue queue;
        Result<void> filled;
        std::exception_ptr thrown;
        std::thread fill([&] {
            try {
                filled = fill_pages(typesetter, chrome, document,
                                    [&](PageBundle bundle) { return queue.push(std::move(bundle)); });
            } catch (...) {
                thrown = std::current_exception();
            }
            queue.end();
        });
        struct Join {
            std::thread& thread;
            PageQueue& queue;
            ~Join() {
                queue.abandon();
                if (thread.joinable())
                    thread.join();
            }
        } join{fill, queue};
        while (std::optional<PageBundle> page = queue.pop())
            draw(page->rows, page->chrome);
        queue.abandon();
        fill.join();
        if (thrown)
            std::rethrow_exception(thrown);
        return filled;
    };
}

Result<void> Job::fill_pages(pdf::Typesetter& typesetter, const pdf::Chrome& chrome, const LaidOutDocument& document,
                             const std::function<bool(PageBundle)>& ready) const {
    const PagePlan& plan = document.plan;
    const pdf::Composition shape = start_composition();
    const float top = shape.margin + 26;
    const std::size_t pages = plan.page_starts.size();
    std::size_t page = 0;
    float y = top;
    std::size_t row_number = 0;
    PageBundle bundle;
    bool taken = true;
    pdf::ChromeLayout chrome_layout(chrome, typesetter, shape.width, shape.height, shape.margin, pages);

    auto finish_page = [&]() -> Result<void> {
        if (y != plan.page_ends[page])
            return fail(error::Error::format("PDF: the pages did not fill as they were planned"));
        bundle.chrome = chrome_layout.page(page);
        taken = ready(std::move(bundle));
        bundle = PageBundle{};
        return {};
    };
    auto add = [&](const std::shared_ptr<const pdf::Composition>& piece) -> Result<void> {
        bundle.holding.push_back(piece);
        for (std::size_t r = 0; r < piece->rows.size(); ++r, ++row_number) {
            if (page + 1 < pages && row_number == plan.page_starts[page + 1]) {
                TRY_VOID(finish_page());
                if (!taken)
                    return {};
                ++page;
                y = top;
                bundle.holding.push_back(piece);
            }
            bundle.rows.push_back(pdf::PlacedRow{piece.get(), r, y});
            y += piece->rows[r].height;
        }
        return {};
    };

    for (std::size_t block = 0; block < document.pieces->blocks() && taken; ++block)
        for (pdf::Composition& piece : TRY(document.pieces->read(block))) {
            TRY_VOID(add(std::make_shared<const pdf::Composition>(std::move(piece))));
            if (!taken)
                break;
        }
    if (!taken)
        return {};
    if (row_number != plan.rows || page + 1 != pages)
        return fail(error::Error::format("PDF: the pages did not fill as they were planned"));
    return finish_page();
}

}  // namespace export_
