// What of the command line the engine acts on, handed down by the driver:
// the engine never reads the application's options itself.
#pragma once

namespace db {

struct EngineOptions {
    // After the copy, every table is read back on both sides and compared.
    bool verify = false;
    // After the copy, the sequences of copied columns are set past their values.
    bool resetSequences = false;
};

}  // namespace db
