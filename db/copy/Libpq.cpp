/*
 * Loads libpq at run time and fills one process-wide table of its functions, looking first where
 * the system does and then in the driver's folder. A mutex guards the attempt. Success is kept for
 * later calls, while a failure is tried afresh by the next one.
 */
#include "db/copy/Libpq.h"

#include <filesystem>
#include <mutex>

#include "app/platform/Platform.h"

namespace db::copy {

namespace {

// The version of libpq's interface since PostgreSQL 8.2.
constexpr int libpqVersion = 5;

// Goes through the whole list even after a miss, but `why` keeps the first missing name.
bool take(const platform::SharedLibrary* library, Libpq& calls, std::string& why) {
    bool complete = true;
#define DV_LIBPQ_TAKE(name)                                                                       \
    calls.name = reinterpret_cast<decltype(calls.name)>(platform::librarySymbol(library, #name)); \
    if (!calls.name && complete) {                                                                \
        complete = false;                                                                         \
        why = "libpq lacks " #name;                                                               \
    }
    DV_LIBPQ_CALLS(DV_LIBPQ_TAKE)
#undef DV_LIBPQ_TAKE
    return complete;
}

}  // namespace

const Libpq* loadLibpq(const std::string& driverFolder, std::string& why) {
    static std::mutex loading;
    static Libpq calls;
    static const Libpq* loaded = nullptr;
    const std::lock_guard lock(loading);
    if (loaded) return loaded;
    const std::string file = platform::sharedLibraryFile("pq", libpqVersion);
    const platform::SharedLibrary* library = platform::loadLibrary(file, why);
    // The second search reports into a string of its own, so `why` keeps the first one's reason.
    // Success shows in the returned pointer, not in `why`.
    if (!library && !driverFolder.empty()) {
        std::string besideDriver;
        library = platform::loadLibrary(
            (std::filesystem::path(driverFolder) / file).make_preferred().string(), besideDriver);
    }
    if (!library || !take(library, calls, why)) return nullptr;
    loaded = &calls;
    return loaded;
}

}  // namespace db::copy
