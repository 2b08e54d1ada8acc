/*
 * Tests FieldTypePoolManager, the process-wide object that holds one FieldTypePool per type code
 * and answers field lookups through the data dictionary loaded from a main and a private field
 * list. init builds the manager and loads the dictionary, instance returns it, and clean_up
 * removes both. The fixture calls clean_up after each test, so every test starts with no manager.
 * Pools lend FieldItems whose field object is bound to a caller's value address, and take them
 * back through return_field.
 */
#include "fieldtypes/FieldTypePoolManager.h"

#include <typeinfo>

#include <gtest/gtest.h>

#include "fieldtypes/AsciiBufferFieldType.h"
#include "fieldtypes/BinBufferFieldType.h"
#include "fieldtypes/BoolFieldType.h"
#include "fieldtypes/DateFieldType.h"
#include "fieldtypes/DateListFieldType.h"
#include "fieldtypes/DateTimeFieldType.h"
#include "fieldtypes/DateTimeListFieldType.h"
#include "fieldtypes/DoubleListFieldType.h"
#include "fieldtypes/EnumFieldType.h"
#include "fieldtypes/Float32FieldType.h"
#include "fieldtypes/Float64FieldType.h"
#include "fieldtypes/HvnRealFieldType.h"
#include "fieldtypes/Int16FieldType.h"
#include "fieldtypes/Int32FieldType.h"
#include "fieldtypes/Int32ListFieldType.h"
#include "fieldtypes/Int64FieldType.h"
#include "fieldtypes/Int8FieldType.h"
#include "fieldtypes/LongListFieldType.h"
#include "fieldtypes/MapFieldType.h"
#include "fieldtypes/OrderBookFieldType.h"
#include "fieldtypes/QAVINBufferFieldType.h"
#include "fieldtypes/SymbolListFieldType.h"
#include "fieldtypes/TimeFieldType.h"
#include "fieldtypes/TimeListFieldType.h"
#include "fieldtypes/Uint16FieldType.h"
#include "fieldtypes/Uint32FieldType.h"
#include "fieldtypes/Uint64FieldType.h"
#include "fieldtypes/Uint8FieldType.h"
#include "fieldtypes/ZnqbRealListFieldType.h"
#include "fieldtypes/znqbElementListFieldType.h"
#include "hvn/DictionaryException.h"
#include "tests/hvn/FieldListDir.h"

namespace {

using namespace QOR_NAMESPACE;
using HVN_DATADICTIONARY::DataDictionary;

// These field lists supply the fids and acronyms that the lookup test expects.
const std::string kMainList = std::string(KPX_ETC_DIR) + "/znqb_field_list";
const std::string kPrivateList = std::string(KPX_ETC_DIR) + "/private_field_list";

class FieldTypePoolManagerTest : public ::testing::Test {
protected:
    void TearDown() override { FieldTypePoolManager::clean_up(); }

    // Writes a field list file named name with text into dir and returns its path for init. Each
    // line gives an acronym, a fid and a type name, as in "PRICE 1 INT32".
    std::string write(const std::string& name, const std::string& text) {
        return dir.write(name, text);
    }

    testsupport::FieldListDir dir;
};

TEST_F(FieldTypePoolManagerTest, EveryTypeCodeHasItsClassPoolOfFive) {
    FieldTypePoolManager::init(kMainList, kPrivateList);
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    ASSERT_NE(manager, nullptr);
    struct Case {
        int code;
        const std::type_info& type;
    } cases[] = {
        {1, typeid(Int8FieldType)},          {2, typeid(Int16FieldType)},
        {3, typeid(Int32FieldType)},         {4, typeid(Int64FieldType)},
        {5, typeid(Uint8FieldType)},         {6, typeid(Uint16FieldType)},
        {7, typeid(Uint32FieldType)},        {8, typeid(EnumFieldType)},
        {9, typeid(Uint64FieldType)},        {10, typeid(Float32FieldType)},
        {11, typeid(Float64FieldType)},      {12, typeid(BoolFieldType)},
        {13, typeid(DateFieldType)},         {14, typeid(TimeFieldType)},
        {15, typeid(DateTimeFieldType)},     {16, typeid(HvnRealFieldType)},
        {17, typeid(AsciiBufferFieldType)},  {18, typeid(QAVINBufferFieldType)},
        {19, typeid(BinBufferFieldType)},    {20, typeid(SymbolListFieldType)},
        {21, typeid(TimeListFieldType)},     {22, typeid(DateTimeListFieldType)},
        {23, typeid(ZnqbRealListFieldType)}, {24, typeid(DoubleListFieldType)},
        {25, typeid(Int32ListFieldType)},    {26, typeid(LongListFieldType)},
        {27, typeid(MapFieldType)},          {28, typeid(OrderBookFieldType)},
        {29, typeid(DateListFieldType)},     {30, typeid(znqbElementListFieldType)},
    };
    ASSERT_EQ(std::size(cases), 30u);  // every code 1..30
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FieldTypePool* pool = manager->get_pool(c.code);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->get_pool_size(), 5);
        // Each pool holds five objects. A borrowed object's dynamic type, type code and bound
        // address are checked against the table.
        unsigned char value[24] = {};
        FieldItem* item = pool->get_field(value);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(typeid(*item->field), c.type);
        EXPECT_EQ(item->field->get_type(), c.code);
        EXPECT_EQ(item->field->get_address(), value);
        pool->return_field(item);
    }
    // Codes outside 1..30 have no pool.
    for (int code : {0, 31, -1, 1000}) {
        EXPECT_EQ(manager->get_pool(code), nullptr) << code;
    }
}

TEST_F(FieldTypePoolManagerTest, LooksUpFieldsThroughTheDictionary) {
    FieldTypePoolManager::init(kMainList, kPrivateList);
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    ASSERT_NE(manager, nullptr);

    // A fid or an acronym maps to the pool of its type in the dictionary. Unknown names and fids
    // give nullptr.
    EXPECT_EQ(manager->get_pool_from_fid(3), manager->get_pool(E_HVN_TYPE_INT32));
    EXPECT_EQ(manager->get_pool_from_fid(40), manager->get_pool(E_HVN_TYPE_FLOAT64));
    EXPECT_EQ(manager->get_pool_from_acronym("HALTED"), manager->get_pool(E_HVN_TYPE_BOOL));
    EXPECT_EQ(manager->get_pool_from_fid(0), nullptr);  // known, type NO_DATA
    EXPECT_EQ(manager->get_pool_from_fid(999), nullptr);
    EXPECT_EQ(manager->get_pool_from_acronym("NOPE"), nullptr);

    ASSERT_NE(manager->get_fid_info(-100), nullptr);
    EXPECT_EQ(manager->get_fid_info(-100)->name, "LOCAL_CODE");
    EXPECT_EQ(manager->get_fid_info_from_acronym("TRADE_DATE")->fid, 13);

    int16_t fid = 77;
    // Lookups that fill an out-parameter return 0 on success and 0xFFFF when the name is unknown,
    // and leave the parameter as it was.
    EXPECT_EQ(manager->get_fid_from_acronym("PCT_CHG", fid), 0);
    EXPECT_EQ(fid, 11);
    EXPECT_EQ(manager->get_fid_from_acronym("UNKNOWN", fid), 0xFFFF);
    EXPECT_EQ(fid, 11);

    std::string name = "kept";
    EXPECT_EQ(manager->get_field_name(999, name), 0xFFFF);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(manager->get_field_name(40, name), 0);
    EXPECT_EQ(name, "ASK_SIZE");
}

TEST_F(FieldTypePoolManagerTest, InitNeedsBothPathsAndHappensOnce) {
    // An empty path for either list makes init do nothing.
    FieldTypePoolManager::init(kMainList, "");
    EXPECT_EQ(FieldTypePoolManager::instance(), nullptr);
    FieldTypePoolManager::init("", kPrivateList);
    EXPECT_EQ(FieldTypePoolManager::instance(), nullptr);

    // These lists would change the dictionary if the second init took effect, so ONLY staying
    // unknown shows that it did not.
    std::string other = write("other", "ONLY 1 INT8\n");
    std::string empty = write("empty", "");
    FieldTypePoolManager::init(kMainList, kPrivateList);
    FieldTypePoolManager* first = FieldTypePoolManager::instance();
    ASSERT_NE(first, nullptr);
    FieldTypePoolManager::init(other, empty);
    EXPECT_EQ(FieldTypePoolManager::instance(), first);
    EXPECT_EQ(first->get_fid_info_from_acronym("ONLY"), nullptr);
}

TEST_F(FieldTypePoolManagerTest, LoadFailurePassesOnWithTheManagerInPlace) {
    std::string bad = write("bad", "BROKEN\n");
    // A line with only a name makes the dictionary load throw. By then the manager already exists,
    // and it stays with fid 1 unknown.
    EXPECT_THROW(FieldTypePoolManager::init(bad, kPrivateList),
                 HVN_DATADICTIONARY::DictionaryException);
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->get_fid_info(1), nullptr);
    FieldTypePoolManager::init(kMainList, kPrivateList);  // no effect before clean_up
    EXPECT_EQ(manager->get_fid_info(1), nullptr);
}

TEST_F(FieldTypePoolManagerTest, ReloadGivesFreshDictionaryAndPools) {
    std::string first = write("first", "PRICE 1 INT32\n");
    std::string second = write("second", "PRICE 1 FLOAT64\nSIZE 2 UINT64\n");
    std::string empty = write("empty", "");
    FieldTypePoolManager::init(first, empty);
    FieldTypePoolManager* old = FieldTypePoolManager::instance();
    ASSERT_NE(old, nullptr);
    // Lend two objects from a pool, give them back in another order.
    FieldTypePool* pool = old->get_pool(E_HVN_TYPE_FLOAT64);
    FieldItem* a = pool->get_field();
    FieldItem* b = pool->get_field();
    pool->return_field(a);
    pool->return_field(b);

    FieldTypePoolManager::clean_up();
    EXPECT_EQ(FieldTypePoolManager::instance(), nullptr);
    FieldTypePoolManager::clean_up();  // without a manager: still unloads
    FieldTypePoolManager::init(second, empty);
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    ASSERT_NE(manager, nullptr);
    // After the reload, fid 1 has the type given in the second list.
    EXPECT_EQ(manager->get_fid_info(1)->type, E_HVN_TYPE_FLOAT64);
    EXPECT_EQ(manager->get_pool_from_fid(2), manager->get_pool(E_HVN_TYPE_UINT64));
    // The new pools lend from slot 0 again.
    FieldTypePool* fresh = manager->get_pool(E_HVN_TYPE_FLOAT64);
    FieldItem* first_item = fresh->get_field();
    FieldItem* second_item = fresh->get_field();
    // The items sit in one array: the second borrow is the item right after the first.
    EXPECT_EQ(second_item, first_item + 1);
}

TEST_F(FieldTypePoolManagerTest, CleanUpUnloadsTheDictionaryWithoutAManager) {
    std::string list = write("list", "PRICE 1 INT32\n");
    std::string empty = write("empty", "");
    // The dictionary is loaded directly with no manager created, and clean_up still unloads it.
    DataDictionary::instance()->load_dictionary(list, empty);
    FieldTypePoolManager::clean_up();
    EXPECT_EQ(DataDictionary::instance()->get_fid_info(1), nullptr);
}

}  // namespace
