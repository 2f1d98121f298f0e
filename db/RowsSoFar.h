// The figures of the table under way, told while its rows are copied: a
// thread that wants them (a timer) asks, and the run's own thread tells them
// at its next row boundary, where the figures are whole and looking costs a
// load. Nothing reads the figures from another thread.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace db {

class RowsSoFar {
public:
    explicit RowsSoFar(std::function<void()> tell) : tell(std::move(tell)) {}
    RowsSoFar(const RowsSoFar&) = delete;
    RowsSoFar& operator=(const RowsSoFar&) = delete;

    // From any thread.
    void ask() noexcept { asked.store(true, std::memory_order_relaxed); }

    // On the run's thread, at a row boundary.
    void atRowBoundary() {
        if (!asked.load(std::memory_order_relaxed)) return;
        asked.store(false, std::memory_order_relaxed);
        tell();
    }

private:
    std::function<void()> tell;
    std::atomic<bool> asked{false};
};

}  // namespace db
