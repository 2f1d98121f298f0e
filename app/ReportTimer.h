// While it lives, asks the run every second for the figures of the table
// under way, so that the report follows a long table as it is copied: the
// run's thread writes it at its next row boundary.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/RowsSoFar.h"

class ReportTimer {
public:
    static constexpr std::chrono::seconds interval{1};

    explicit ReportTimer(db::RowsSoFar& rowsSoFar);
    ~ReportTimer();
    ReportTimer(const ReportTimer&) = delete;
    ReportTimer& operator=(const ReportTimer&) = delete;

private:
    db::RowsSoFar& rowsSoFar;
    std::mutex guard;
    std::condition_variable wake;
    bool ended = false;
    // Last: it starts once everything it uses is in place.
    std::thread thread;
};
