// The last stage of a table's pipeline: a batch goes out on a thread of its
// own while the next one is filled. Only one batch is ever in flight, so the
// destination session has one user at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <future>

namespace db {

class SendStage {
public:
    SendStage() = default;
    ~SendStage() { settle(); }
    SendStage(const SendStage&) = delete;
    SendStage& operator=(const SendStage&) = delete;

    // Sends `rows` rows with `send` once the batch before has arrived; the
    // failure of the batch before is thrown here instead.
    void start(std::function<void()> send, std::size_t rows) {
        finish();
        inFlightRows = rows;
        inFlight = std::async(std::launch::async, std::move(send));
    }

    // Waits for the batch in flight, if any; its failure is thrown here, and
    // its rows stay in flight.
    void finish() {
        if (!inFlight.valid()) return;
        inFlight.get();
        inFlightRows = 0;
    }

    // Waits without a word of its failure.
    void settle() noexcept {
        try {
            finish();
        } catch (...) {
        }
    }

    std::size_t rowsInFlight() const { return inFlightRows; }

private:
    std::size_t inFlightRows = 0;
    std::future<void> inFlight;
};

}  // namespace db
