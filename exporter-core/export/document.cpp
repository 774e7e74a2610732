// The two passes over "Messages.pdf": planning where the rows land, and
// laying the pages out again one at a time as they are written.
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "export/job.h"
#include "export/pdf/typesetter.h"

namespace export_ {

namespace {

// Messages laid out together by one planning thread.
constexpr std::size_t kBatchMessages = 64;
// Batches laid out ahead of the one being placed, over all threads.
constexpr std::size_t kBatchesAhead = 8;
constexpr std::size_t kPlanningThreads = 2;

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

// Lays batches of messages out on worker threads and hands their rows back
// in document order, holding at most a few batches.
class BatchLayout {
public:
    using LayOut = std::function<std::vector<PlannedRow>(pdf::Typesetter&, std::size_t batch)>;

    BatchLayout(std::size_t batches, LayOut lay_out) : batches_(batches), lay_out_(std::move(lay_out)) {
        for (std::size_t k = 0; k < std::min(kPlanningThreads, batches); ++k)
            threads_.emplace_back([this] { work(); });
    }
    ~BatchLayout() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    BatchLayout(const BatchLayout&) = delete;
    BatchLayout& operator=(const BatchLayout&) = delete;

    // The rows of the next batch, waiting for them when needed.
    std::vector<PlannedRow> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || done_.contains(taken_); });
        if (failure_)
            std::rethrow_exception(failure_);
        std::vector<PlannedRow> rows = std::move(done_[taken_]);
        done_.erase(taken_++);
        lock.unlock();
        changed_.notify_all();
        return rows;
    }

private:
    void work() {
        try {
            pdf::Typesetter typesetter;
            for (;;) {
                std::size_t batch;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || next_ >= batches_ || next_ < taken_ + kBatchesAhead; });
                    if (stop_ || next_ >= batches_)
                        return;
                    batch = next_++;
                }
                std::vector<PlannedRow> rows = lay_out_(typesetter, batch);
                {
                    std::lock_guard lock(mutex_);
                    done_.emplace(batch, std::move(rows));
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!failure_)
                    failure_ = std::current_exception();
                stop_ = true;
            }
            changed_.notify_all();
        }
    }

    const std::size_t batches_;
    const LayOut lay_out_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;   // the next batch a thread takes up
    std::size_t taken_ = 0;  // the next batch handed back
    std::map<std::size_t, std::vector<PlannedRow>> done_;
    std::exception_ptr failure_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

Job::PagePlan Job::plan_pages(pdf::Typesetter& typesetter, const std::vector<messages::Message>& messages,
                              const std::vector<Exhibit>& exhibits, const SourceEvidence& evidence,
                              const MessageLookups& lookup) const {
    const pdf::Composition shape = start_composition();
    pdf::Paginator paginator(shape.height, shape.margin);
    PagePlan plan;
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
        compose_cover(typesetter, cover, messages, exhibits, evidence);
        place(planned_rows(cover));
    }
    const std::size_t batches = (messages.size() + kBatchMessages - 1) / kBatchMessages;
    {
        BatchLayout layout(batches, [&](pdf::Typesetter& own, std::size_t batch) {
            pdf::Composition composition = start_composition();
            const std::size_t end = std::min(messages.size(), (batch + 1) * kBatchMessages);
            for (std::size_t i = batch * kBatchMessages; i < end; ++i)
                compose_message(own, composition, messages, i, lookup);
            return planned_rows(composition);
        });
        for (std::size_t batch = 0; batch < batches; ++batch)
            place(layout.next());
    }
    paginator.finish();
    place({});
    if (plan.page_starts.empty()) {
        plan.page_starts.push_back(0);
        plan.page_ends.push_back(0);
    }
    return plan;
}

pdf::PageSource Job::pdf_pages(pdf::Typesetter& typesetter, const pdf::Chrome& chrome,
                               const std::vector<messages::Message>& messages, const std::vector<Exhibit>& exhibits,
                               const SourceEvidence& evidence, const MessageLookups& lookup,
                               const PagePlan& plan) const {
    return [this, &typesetter, &chrome, &messages, &exhibits, &evidence, &lookup,
            &plan](const pdf::DrawPage& draw) -> Result<void> {
        const pdf::Composition shape = start_composition();
        const float top = shape.margin + 26;
        const std::size_t pages = plan.page_starts.size();
        std::size_t page = 0;
        float y = top;
        std::size_t row_number = 0;
        std::vector<pdf::PlacedRow> rows;
        // The compositions that the page's rows are in.
        std::vector<std::shared_ptr<const pdf::Composition>> holding;

        auto finish_page = [&]() -> Result<void> {
            if (y != plan.page_ends[page])
                return fail(error::Error::format("PDF: the pages did not fill as they were planned"));
            draw(rows, pdf::lay_out_chrome(chrome, typesetter, shape.width, shape.height, shape.margin, page, pages));
            rows.clear();
            return {};
        };
        auto add = [&](const std::shared_ptr<const pdf::Composition>& piece) -> Result<void> {
            holding.push_back(piece);
            for (std::size_t r = 0; r < piece->rows.size(); ++r, ++row_number) {
                if (page + 1 < pages && row_number == plan.page_starts[page + 1]) {
                    TRY_VOID(finish_page());
                    ++page;
                    y = top;
                    // Only the piece being placed still has rows to come.
                    holding.assign(1, piece);
                }
                rows.push_back(pdf::PlacedRow{piece.get(), r, y});
                y += piece->rows[r].height;
            }
            return {};
        };

        auto cover = std::make_shared<pdf::Composition>(start_composition());
        compose_cover(typesetter, *cover, messages, exhibits, evidence);
        TRY_VOID(add(cover));
        cover.reset();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            auto piece = std::make_shared<pdf::Composition>(start_composition());
            compose_message(typesetter, *piece, messages, i, lookup);
            TRY_VOID(add(piece));
        }
        if (row_number != plan.rows || page + 1 != pages)
            return fail(error::Error::format("PDF: the pages did not fill as they were planned"));
        return finish_page();
    };
}

}  // namespace export_
