// The test programs' entry point: the shared test bed is torn down after the
// last test, whatever the tests' outcome.
#include <gtest/gtest.h>

#include "TestBed.h"

namespace {
class TestBedEnvironment : public testing::Environment {
public:
    void TearDown() override { testbed::TestBed::instance().shutdown(); }
};
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TestBedEnvironment);
    return RUN_ALL_TESTS();
}
