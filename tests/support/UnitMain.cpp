#include "tests/support/UnitMain.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr char kUnitFilter[] = "unit:";

// The unit a case defined in `file` belongs to.
const char* unit_of(const char* file) {
    for (const kpxtest::UnitSource* s = kpxtest::kUnitSources; s->unit != nullptr; ++s) {
        if (std::strcmp(s->file, file) == 0) {
            return s->unit;
        }
    }
    return kpxtest::kUnitSources[0].unit;
}

// The filter naming every case of the unit, one by one.
std::string unit_filter(const std::string& unit) {
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    std::string filter;
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& test = *suite.GetTestInfo(j);
            if (unit == unit_of(test.file())) {
                filter +=
                    (filter.empty() ? "" : ":") + std::string(suite.name()) + "." + test.name();
            }
        }
    }
    // A unit without cases selects none.
    return filter.empty() ? "-*" : filter;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Value-parameterised cases exist only once the flags are read.
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filter.compare(0, sizeof kUnitFilter - 1, kUnitFilter) == 0) {
        GTEST_FLAG_SET(filter, unit_filter(filter.substr(sizeof kUnitFilter - 1)));
    }
    return RUN_ALL_TESTS();
}
