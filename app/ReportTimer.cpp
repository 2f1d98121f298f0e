#include "app/ReportTimer.h"

ReportTimer::ReportTimer(db::RowsSoFar& rowsSoFar)
    : rowsSoFar(rowsSoFar), thread([this] {
          std::unique_lock lock(guard);
          while (!wake.wait_for(lock, interval, [this] { return ended; })) this->rowsSoFar.ask();
      }) {}

ReportTimer::~ReportTimer() {
    {
        const std::lock_guard lock(guard);
        ended = true;
    }
    wake.notify_all();
    thread.join();
}
