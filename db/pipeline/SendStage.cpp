#include "db/pipeline/SendStage.h"

#include <utility>

namespace db {

SendStage::~SendStage() {
    settle();
    if (!thread.joinable()) return;
    {
        const std::lock_guard lock(guard);
        ending = true;
    }
    wake.notify_all();
    thread.join();
}

void SendStage::start(std::function<void()> send, std::size_t rows) {
    finish();
    {
        const std::lock_guard lock(guard);
        job = std::move(send);
    }
    inFlight = true;
    inFlightRows = rows;
    if (thread.joinable())
        wake.notify_all();
    else
        thread = std::thread([this] { serve(); });
}

void SendStage::finish() {
    if (!inFlight) return;
    std::exception_ptr failed;
    {
        std::unique_lock lock(guard);
        wake.wait(lock, [&] { return !job; });
        failed = std::exchange(failure, nullptr);
    }
    inFlight = false;
    if (failed) std::rethrow_exception(failed);
    inFlightRows = 0;
}

void SendStage::settle() noexcept {
    try {
        finish();
    } catch (...) {
    }
}

void SendStage::serve() noexcept {
    std::unique_lock lock(guard);
    for (;;) {
        wake.wait(lock, [&] { return job || ending; });
        if (!job) return;
        lock.unlock();
        std::exception_ptr failed;
        try {
            job();
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        failure = failed;
        job = nullptr;
        wake.notify_all();
    }
}

}  // namespace db
