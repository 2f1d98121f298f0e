// The last stage of the copy in batches: a batch goes out on the run's one
// send thread while the next one is filled. Only one batch is ever in
// flight, so the destination session has one user at a time. The thread
// starts with the first batch and ends with the stage.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace db {

class SendStage {
public:
    SendStage() = default;
    ~SendStage();
    SendStage(const SendStage&) = delete;
    SendStage& operator=(const SendStage&) = delete;

    // Sends `rows` rows with `send` once the batch before has arrived; the
    // failure of the batch before is thrown here instead.
    void start(std::function<void()> send, std::size_t rows);

    // Waits for the batch in flight, if any; its failure is thrown here, and
    // its rows stay in flight.
    void finish();

    // Waits without a word of its failure.
    void settle() noexcept;

    std::size_t rowsInFlight() const { return inFlightRows; }

private:
    void serve() noexcept;

    std::mutex guard;
    std::condition_variable wake;
    std::function<void()> job;  // the batch in flight, while it is sent
    std::exception_ptr failure;
    bool ending = false;
    // The caller's own.
    bool inFlight = false;
    std::size_t inFlightRows = 0;
    // Last: it starts once everything it uses is in place.
    std::thread thread;
};

}  // namespace db
