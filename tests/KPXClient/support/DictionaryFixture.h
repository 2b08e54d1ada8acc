#pragma once

// A test with its own log files and the sample dictionary loaded.

#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/framework/LogFixture.h"

namespace httptest {

class DictionaryFixture : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        load_dictionary();
    }
    void TearDown() override {
        unload_dictionary();
        LogFixture::TearDown();
    }
};

}  // namespace httptest
