// The first stage of a table's pipeline: a thread of its own reads the
// source rows ahead of the copy, a block of rows per fetch, into a bounded
// queue, so that the thread that calls SQLFetch does nothing but read. Rows
// come out in the order they were read; a read that fails comes out in its
// place, after every row read before it. At most `chunks` chunks of a
// block's rows wait at a time.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/platform/Interruption.h"
#include "db/DBTableSrc.h"

namespace db {

template <class Src>
class ReadStage {
public:
    using Row = typename std::remove_reference_t<decltype(*std::declval<Src&>().read())>;

    explicit ReadStage(Src& source) : src(inBlocks(source)), reader([this] { read(); }) {}
    ~ReadStage() {
        stopping = true;
        wake.notify_all();
        reader.join();
    }
    ReadStage(const ReadStage&) = delete;
    ReadStage& operator=(const ReadStage&) = delete;

    // The next row; none after the last. A failed read is thrown here.
    std::optional<Row> next() {
        for (;;) {
            if (holding) {
                Chunk& c = ring[taken % chunks];
                if (at < c.rows.size()) return c.rows[at++];
                if (c.error) {
                    ended = true;
                    std::rethrow_exception(std::exchange(c.error, nullptr));
                }
                if (c.last) ended = true;
                if (ended) return std::nullopt;
                {
                    const std::lock_guard lock(guard);
                    ++taken;
                    holding = false;
                }
                wake.notify_all();
            }
            if (ended) return std::nullopt;
            // Once a chunk: the rows of a stopped run in batches are rolled back.
            interruption::stopIfRequested();
            std::unique_lock lock(guard);
            wake.wait(lock, [&] { return filled > taken; });
            holding = true;
            at = 0;
        }
    }

private:
    static constexpr std::size_t chunks = 8, chunkRows = rowsPerBlock;

    static Src& inBlocks(Src& source) {
        source.readInBlocks();
        return source;
    }

    // A cache line each, as the consumer's fields are: the reader fills one
    // chunk row by row while the consumer reads out another.
    struct alignas(64) Chunk {
        std::vector<Row> rows;
        std::exception_ptr error;
        bool last = false;  // the source has no more rows
    };

    void read() noexcept {
        for (;;) {
            {
                std::unique_lock lock(guard);
                wake.wait(lock, [&] { return stopping || filled - taken < chunks; });
                if (stopping) return;
            }
            // The consumer is done with this chunk until it is published again.
            Chunk& c = ring[filled % chunks];
            c.rows.clear();
            try {
                while (c.rows.size() < chunkRows && !stopping) {
                    auto row = src.read();
                    if (!row) {
                        c.last = true;
                        break;
                    }
                    c.rows.push_back(*row);
                }
            } catch (...) {
                c.error = std::current_exception();
            }
            {
                const std::lock_guard lock(guard);
                ++filled;
            }
            wake.notify_all();
            if (c.last || c.error) return;
        }
    }

    Src& src;
    std::array<Chunk, chunks> ring;
    std::mutex guard;
    std::condition_variable wake;
    std::size_t filled = 0;  // chunks published by the reader
    std::size_t taken = 0;   // chunks the consumer is done with
    std::atomic<bool> stopping{false};
    // The consumer's own.
    alignas(64) bool holding = false;  // ring[taken % chunks] is being read out
    std::size_t at = 0;
    bool ended = false;
    // Last: it starts once everything it uses is in place.
    std::thread reader;
};

}  // namespace db
