/*
 * Checks the single DataDictionary reached through instance(): loading a main and a private field
 * list, lookups by id and by acronym, how a private entry takes over an acronym, reloads that
 * replace every entry, failed loads that keep the previous entries, and clean_up. Each test loads
 * either the sample lists from KPX_ETC_DIR or small lists written into a FieldListDir, and the
 * fixture's TearDown empties the dictionary so no test sees another's entries.
 */
#include "hvn/DataDictionary.h"

#include <string>

#include <gtest/gtest.h>

#include "hvn/DictionaryException.h"
#include "tests/hvn/FieldListDir.h"

namespace {

using HVN_DATADICTIONARY::DataDictionary;
using HVN_DATADICTIONARY::DictionaryException;
using HVN_DATADICTIONARY::FidDict;

// Sample lists from the directory named by KPX_ETC_DIR; load_dictionary takes the main list first
// and the private one second.
const std::string kMainList = std::string(KPX_ETC_DIR) + "/znqb_field_list";
const std::string kPrivateList = std::string(KPX_ETC_DIR) + "/private_field_list";

class DataDictionaryTest : public ::testing::Test {
protected:
    // instance() returns one shared object, so each test ends with clean_up and the next test
    // starts from an empty dictionary.
    void TearDown() override { DataDictionary::clean_up(); }

    std::string write(const std::string& name, const std::string& text) {
        return dir.write(name, text);
    }

    testsupport::FieldListDir dir;
};

TEST_F(DataDictionaryTest, SampleFilesHoldEveryDataType) {
    DataDictionary* dict = DataDictionary::instance();
    dict->load_dictionary(kMainList, kPrivateList);
    // Indexed by type code; the two ASSERTs below keep each index inside the array before it is
    // set.
    bool seen[E_HVN_BASE_TYPE_HVN_TYPE_MAX] = {};
    // The counter is an int because an int16_t counter would wrap at INT16_MAX and the loop would
    // never end; this walks all 65536 ids.
    for (int fid = INT16_MIN; fid <= INT16_MAX; ++fid) {
        const FidDict* entry = dict->get_fid_info(static_cast<int16_t>(fid));
        if (entry != nullptr) {
            ASSERT_GE(entry->type, E_HVN_TYPE_NO_DATA);
            ASSERT_LT(entry->type, E_HVN_BASE_TYPE_HVN_TYPE_MAX);
            seen[entry->type] = true;
            EXPECT_EQ(entry->fid, fid);
            // Acronym lookup must return the same stored entry, not an equal copy.
            EXPECT_EQ(dict->get_fid_info_from_acronym(entry->name), entry);
        }
    }
    // Fails once for each type that no entry in the two sample files uses.
    for (int type = 0; type < E_HVN_BASE_TYPE_HVN_TYPE_MAX; ++type) {
        EXPECT_TRUE(seen[type]) << "no field of type " << hvn_type_name(HVNDataType(type));
    }
}

TEST_F(DataDictionaryTest, LooksUpByIdAndAcronymFromBothFiles) {
    DataDictionary* dict = DataDictionary::instance();
    dict->load_dictionary(kMainList, kPrivateList);
    struct Case {
        const char* acronym;
        int16_t fid;
        HVNDataType type;
    } cases[] = {
        {"TRDPRC_1", 16, E_HVN_TYPE_HVN_REAL}, {"ORDER_BOOK", 28, E_HVN_TYPE_BUFFER_MAP_FIELDLIST},
        {"BID", 37, E_HVN_TYPE_HVN_REAL},      {"LOCAL_CODE", -100, E_HVN_TYPE_BUFFER_ASCII_STRING},
        {"ASK_SIZE", 40, E_HVN_TYPE_FLOAT64},  // private entry replaced main's ASKSIZE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acronym);
        const FidDict* by_id = dict->get_fid_info(c.fid);
        ASSERT_NE(by_id, nullptr);
        EXPECT_EQ(by_id->name, c.acronym);
        EXPECT_EQ(by_id->type, c.type);
        EXPECT_EQ(dict->get_fid_info_from_acronym(c.acronym), by_id);
        EXPECT_EQ(dict->find_acronym(std::string_view(c.acronym)), by_id);
    }
    // find_acronym reads only the view's bytes: the 3-byte view of BIDX is BID (id 37), while a
    // 4-byte view ending in a null byte matches nothing.
    EXPECT_EQ(dict->find_acronym(std::string_view("BIDX", 3)), dict->get_fid_info(37));
    EXPECT_EQ(dict->find_acronym(std::string_view("BID\0", 4)), nullptr);
    EXPECT_EQ(dict->get_fid_info(999), nullptr);
    // The acronym main gave id 40 no longer resolves, and acronym lookups are exact and
    // case-sensitive, the empty name included.
    EXPECT_EQ(dict->get_fid_info_from_acronym("ASKSIZE"), nullptr);
    EXPECT_EQ(dict->get_fid_info_from_acronym("bid"), nullptr);
    EXPECT_EQ(dict->get_fid_info_from_acronym(""), nullptr);
}

TEST_F(DataDictionaryTest, PrivateEntryTakesOverAnAcronymOfAnotherId) {
    std::string main = write("main", "PRICE 1 INT32\nSIZE 2 INT32\n");
    std::string priv = write("priv", "SIZE 900 UINT64\n");
    DataDictionary* dict = DataDictionary::instance();
    dict->load_dictionary(main, priv);
    // The private SIZE (900) wins the acronym, yet main's id 2 keeps the name SIZE, so size()
    // counts ids: PRICE 1, SIZE 2 and SIZE 900 make 3.
    EXPECT_EQ(dict->get_fid_info_from_acronym("SIZE")->fid, 900);
    ASSERT_NE(dict->get_fid_info(2), nullptr);
    EXPECT_EQ(dict->get_fid_info(2)->name, "SIZE");
    EXPECT_EQ(dict->size(), 3u);
}

// Ids at both ends of the range, a gap between them, and a reload to a
// narrower range: each id finds its own entry or none.
TEST_F(DataDictionaryTest, EveryIdFindsItsOwnEntryOrNone) {
    DataDictionary* dict = DataDictionary::instance();
    // Before any load, an id finds nothing.
    EXPECT_EQ(dict->get_fid_info(0), nullptr);
    std::string wide = write("wide", "LOW -32768 INT32\nMID 5 INT32\nHIGH 32767 INT32\n");
    std::string narrow = write("narrow", "ONLY 7 INT32\n");
    std::string empty = write("empty", "");
    dict->load_dictionary(wide, empty);
    for (int fid = INT16_MIN; fid <= INT16_MAX; ++fid) {
        const FidDict* entry = dict->get_fid_info(static_cast<int16_t>(fid));
        const char* name = fid == INT16_MIN   ? "LOW"
                           : fid == 5         ? "MID"
                           : fid == INT16_MAX ? "HIGH"
                                              : nullptr;
        if (name == nullptr) {
            ASSERT_EQ(entry, nullptr) << fid;
        } else {
            ASSERT_NE(entry, nullptr) << fid;
            EXPECT_EQ(entry->name, name);
            EXPECT_EQ(entry->fid, fid);
        }
    }
    // The reload drops every id of the wide list, both ends included, as well as the ids 6 and 8
    // on either side of the one it keeps.
    dict->load_dictionary(narrow, empty);
    for (int fid : {INT16_MIN, 5, 6, 8, INT16_MAX}) {
        EXPECT_EQ(dict->get_fid_info(static_cast<int16_t>(fid)), nullptr) << fid;
    }
    ASSERT_NE(dict->get_fid_info(7), nullptr);
    EXPECT_EQ(dict->get_fid_info(7)->name, "ONLY");
    // Two empty files load without error and leave no entries.
    dict->load_dictionary(empty, empty);
    EXPECT_EQ(dict->get_fid_info(7), nullptr);
}

TEST_F(DataDictionaryTest, BadFileThrowsAndKeepsTheEntriesLoaded) {
    std::string good = write("good", "PRICE 1 INT32\n");
    std::string empty = write("empty", "");
    std::string bad = write("bad", "PRICE 1 INT32\nBROKEN 2\n");
    DataDictionary* dict = DataDictionary::instance();
    // The good list is loaded first, and every failing case below must leave exactly its one
    // entry.
    dict->load_dictionary(good, empty);

    struct Case {
        std::string main, priv, message;
    } cases[] = {
        {bad, empty, bad + ":2: expected \"ACRONYM FID TYPE\""},
        {good, bad, bad + ":2: expected \"ACRONYM FID TYPE\""},
        {dir.path() + "/missing", empty, dir.path() + "/missing: cannot open the field-list file"},
        {good, dir.path(), dir.path() + ": cannot open the field-list file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            dict->load_dictionary(c.main, c.priv);
            ADD_FAILURE() << "no exception";
        } catch (const DictionaryException& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // Checked after each case, so a failure in either the main or the private file keeps the
        // last good dictionary whole.
        ASSERT_NE(dict->get_fid_info(1), nullptr);
        EXPECT_EQ(dict->size(), 1u);
    }
}

TEST_F(DataDictionaryTest, CleanUpThenReloadGivesFreshData) {
    std::string first = write("first", "OLD 1 INT8\nGONE 2 INT8\n");
    std::string second = write("second", "NEW 1 FLOAT64\n");
    std::string empty = write("empty", "");
    DataDictionary::instance()->load_dictionary(first, empty);
    ASSERT_NE(DataDictionary::instance()->get_fid_info_from_acronym("GONE"), nullptr);

    DataDictionary::clean_up();
    DataDictionary::clean_up();  // idempotent
    // After clean_up, instance() gives an empty dictionary.
    DataDictionary* dict = DataDictionary::instance();
    EXPECT_EQ(dict->size(), 0u);
    dict->load_dictionary(second, empty);
    // Names and ids found only in the first list must not survive, and id 1 takes the new name and
    // type.
    EXPECT_EQ(dict->get_fid_info_from_acronym("GONE"), nullptr);
    EXPECT_EQ(dict->get_fid_info_from_acronym("OLD"), nullptr);
    EXPECT_EQ(dict->get_fid_info(2), nullptr);
    ASSERT_NE(dict->get_fid_info(1), nullptr);
    EXPECT_EQ(dict->get_fid_info(1)->name, "NEW");
    EXPECT_EQ(dict->get_fid_info(1)->type, E_HVN_TYPE_FLOAT64);
}

}  // namespace
