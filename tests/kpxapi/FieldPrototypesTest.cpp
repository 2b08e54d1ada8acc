/*
 * Tests the global field-prototype cache. get_global_field_by_acronym returns a prototype built
 * from the dictionary that FieldTypePoolManager holds, reload_field_dictionary replaces that
 * dictionary and the prototypes, and clear_global_field_cache empties the cache. The fixture
 * starts and ends each test with an empty cache and pairs every list it writes with an empty
 * private list. load() re-initialises the pool manager without going through the cache, which
 * shows what the cache keeps from before.
 */
#include "kpxapi/FieldPrototypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fieldtypes/FieldTypePoolManager.h"
#include "tests/hvn/FieldListDir.h"

using namespace KPXAPI;
using QOR_NAMESPACE::FieldTypePoolManager;

namespace {

class FieldPrototypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache lives on between tests, so it is emptied before each test and again after it.
        clear_global_field_cache();
        m_empty = m_dir.write("empty", "");
    }
    void TearDown() override {
        FieldTypePoolManager::clean_up();
        clear_global_field_cache();
    }

    void load(const std::string& text) {
        FieldTypePoolManager::clean_up();
        // The counter gives each call a new file name, so every load reads its own text.
        FieldTypePoolManager::init(m_dir.write("list" + std::to_string(++m_files), text), m_empty);
    }

    testsupport::FieldListDir m_dir;
    std::string m_empty;
    int m_files = 0;
};

TEST_F(FieldPrototypesTest, PrototypesCarryTheDictionaryEntry) {
    load("PRICE 10 INT32\nNAME 11 BUFFER_ASCII_STRING\nWHEN -5 DATETIME\nname 12 UINT8\n");
    // Expected codes and sizes: INT32 is 3 with 4 bytes, BUFFER_ASCII_STRING is 17 with a 16-byte
    // descriptor, DATETIME is 15 with 24 bytes, and UINT8 is 5 with 1 byte.
    const struct {
        const char* acronym;
        int16_t number;
        int32_t type;
        uint32_t size;
    } cases[] = {
        {"PRICE", 10, 3, 4},
        {"NAME", 11, 17, 16},
        {"WHEN", -5, 15, 24},
        {"name", 12, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acronym);
        field_prototype_ptr p = get_global_field_by_acronym(c.acronym);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->field_number, c.number);
        EXPECT_EQ(p->hvn_type, c.type);
        EXPECT_EQ(p->size, c.size);
        // A prototype holds no buffer, every subfield flag is unchanged, and it is editable and
        // not blank.
        EXPECT_EQ(p->buffer(), nullptr);
        EXPECT_EQ(p->buffer_length(), 0u);
        for (t_hvn_subfield_mod mod : p->subfield_mod) {
            EXPECT_EQ(mod, C_HVN_SUBFIELD_UNCHANGED);
        }
        EXPECT_TRUE(p->editable);
        EXPECT_FALSE(p->blank);
    }
    // Lookups are case-sensitive: Price is not PRICE, and name is an entry of its own.
    EXPECT_FALSE(get_global_field_by_acronym("Price"));
    EXPECT_FALSE(get_global_field_by_acronym(""));
}

TEST_F(FieldPrototypesTest, KnownAcronymsAreKeptUnknownOnesAskedAgain) {
    EXPECT_FALSE(get_global_field_by_acronym("PRICE")) << "no dictionary loaded";
    load("PRICE 10 INT32\n");
    field_prototype_ptr first = get_global_field_by_acronym("PRICE");
    ASSERT_TRUE(first);
    // A found prototype is kept, so the second lookup returns the same one.
    EXPECT_EQ(get_global_field_by_acronym("PRICE"), first);
    EXPECT_FALSE(get_global_field_by_acronym("SIZE"));

    // Without going through the reload, the kept prototype is not asked for
    // again, while an acronym that was unknown is.
    load("PRICE 99 FLOAT64\nSIZE 20 UINT64\n");
    EXPECT_EQ(get_global_field_by_acronym("PRICE"), first);
    field_prototype_ptr size = get_global_field_by_acronym("SIZE");
    ASSERT_TRUE(size);
    // SIZE gets the new dictionary's id 20 because it was never kept.
    EXPECT_EQ(size->field_number, 20);
}

TEST_F(FieldPrototypesTest, ReloadReplacesThePrototypes) {
    load("PRICE 10 INT32\nGONE 30 INT8\n");
    field_prototype_ptr before = get_global_field_by_acronym("PRICE");
    ASSERT_TRUE(before);
    ASSERT_TRUE(get_global_field_by_acronym("GONE"));

    reload_field_dictionary(m_dir.write("second", "PRICE 11 FLOAT64\n"), m_empty);
    field_prototype_ptr after = get_global_field_by_acronym("PRICE");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->field_number, 11);
    // FLOAT64 is code 11 with 8 bytes.
    EXPECT_EQ(after->hvn_type, 11);
    EXPECT_EQ(after->size, 8u);
    EXPECT_FALSE(get_global_field_by_acronym("GONE"));
    // A prototype taken before the reload is still whole.
    EXPECT_EQ(before->field_number, 10);
    EXPECT_EQ(before->hvn_type, 3);

    // A failed reload leaves no prototype of the old dictionary behind.
    EXPECT_ANY_THROW(reload_field_dictionary(m_dir.write("bad", "BROKEN\n"), m_empty));
    field_prototype_ptr failed = get_global_field_by_acronym("PRICE");
    // Passes if PRICE is gone or is no longer the prototype from the second list.
    EXPECT_TRUE(!failed || failed->field_number != 11);
}

TEST_F(FieldPrototypesTest, ConcurrentLookUpsAndReloads) {
    std::string text;
    for (int i = 1; i <= 200; ++i) {
        text += "F" + std::to_string(i) + " " + std::to_string(i) + " INT32\n";
    }
    const std::string list = m_dir.write("many", text);
    reload_field_dictionary(list, m_empty);

    std::atomic<int> wrong{0};
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ++started;
            // Each thread runs at least 200 lookups and keeps going until stop is set, stepping
            // through F1 to F200 by t + 1.
            for (int i = 0; !stop.load() || i < 200; ++i) {
                field_prototype_ptr p =
                    get_global_field_by_acronym("F" + std::to_string((i * (t + 1)) % 200 + 1));
                // Every entry is INT32, code 3, so a prototype of any other type counts as wrong.
                if (p && p->hvn_type != 3) {
                    ++wrong;
                }
            }
        });
    }
    // Reloads run while every thread is looking up.
    while (started.load() < 4) {
        std::this_thread::yield();
    }
    for (int r = 0; r < 20; ++r) {
        reload_field_dictionary(list, m_empty);
    }
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // After the reloads, the cache still serves the list's entries.
    field_prototype_ptr p = get_global_field_by_acronym("F17");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->field_number, 17);
}

}  // namespace
