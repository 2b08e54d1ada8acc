// Query trees: operator nodes over stub children (outcomes, short-circuit,
// a throwing child, the depth cap) and field leaves over fields made by the
// field types from the sample dictionary.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "src/KPXClient/ExtractFieldComparator.h"
#include "src/KPXClient/ExtractOperatorComparator.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/framework/LogFixture.h"

namespace {

using KPXAPI::t_dbe_global_field;
using PLUV::ExtractComparator;
using PLUV::ExtractFieldComparator;
using PLUV::ExtractOperatorComparator;
using Fields = std::vector<t_dbe_global_field>;

// A child with a fixed outcome ('T', 'F') or one that throws ('X'); counts
// its evaluations.
class StubChild : public ExtractComparator {
public:
    // All children of one case share the same counter, so the count is the total number of
    // evaluations across the node's children.
    StubChild(char kind, int* calls) : m_kind(kind), m_calls(calls) {}
    bool compare(const Fields&) const override {
        // The counter is bumped before the throw, so a throwing child still counts as evaluated.
        ++*m_calls;
        if (m_kind == 'X') {
            throw std::runtime_error("child failed");
        }
        return m_kind == 'T';
    }

private:
    char m_kind;
    int* m_calls;
};

struct OperatorCase {
    std::int32_t type;
    bool negate;
    std::string children;  // one StubChild per letter
    const char* expected;  // "true", "false" or "throws"
    int evaluated;         // children evaluated
};

// Each case is checked twice: once for the node's result and once for how many children it
// evaluated. An empty child list gives false for both AND and OR, and negation flips it to true.
// Negation inverts only the final result and never changes the evaluation count. For example, AND
// over "FX" stops at F after one call and never reaches the throwing child, while AND over "TX"
// reaches it on the second call.
TEST(ExtractOperatorTest, CombinesChildrenAndStopsAtTheDecidingOne) {
    const std::int32_t AND = ExtractOperatorComparator::AND;
    const std::int32_t OR = ExtractOperatorComparator::OR;
    const OperatorCase cases[] = {
        {AND, false, "", "false", 0},   {AND, true, "", "true", 0},
        {OR, false, "", "false", 0},    {OR, true, "", "true", 0},
        {AND, false, "TT", "true", 2},  {AND, true, "TT", "false", 2},
        {AND, false, "TF", "false", 2}, {AND, false, "FX", "false", 1},
        {AND, true, "FX", "true", 1},   {AND, false, "TX", "throws", 2},
        {OR, false, "FF", "false", 2},  {OR, true, "FF", "true", 2},
        {OR, false, "FT", "true", 2},   {OR, false, "TX", "true", 1},
        {OR, true, "TX", "false", 1},   {OR, false, "FX", "throws", 2},
    };
    for (const OperatorCase& c : cases) {
        int calls = 0;
        // The node has no parent. Children are handed over as raw pointers and this test never
        // deletes them.
        ExtractOperatorComparator node(nullptr, c.type, c.negate);
        for (char kind : c.children) {
            node.add_child(new StubChild(kind, &calls));
        }
        std::string outcome;
        try {
            outcome = node.compare(Fields()) ? "true" : "false";
        } catch (const std::runtime_error&) {
            outcome = "throws";
        }
        // The label reads like "AND negated [FX]", so a failing case names its type, negation and
        // children.
        const std::string label = std::string(c.type == AND ? "AND" : "OR") +
                                  (c.negate ? " negated " : " ") + "[" + c.children + "]";
        EXPECT_EQ(outcome, c.expected) << label;
        EXPECT_EQ(calls, c.evaluated) << label;
    }
}

// The root counts as depth 1, since its first child reports depth 2. The loop therefore builds a
// chain whose last node sits exactly at kMaxDepth. For example, with a cap of 3 the loop runs for
// depth 1 and 2 and ends at a node of depth 3. One more level must then be refused.
TEST(ExtractOperatorTest, NestingDeeperThanTheCapIsRefused) {
    auto root = std::make_unique<ExtractOperatorComparator>(nullptr, 0, false);
    ExtractOperatorComparator* node = root.get();
    for (unsigned depth = 1; depth < ExtractOperatorComparator::kMaxDepth; ++depth) {
        // Negation alternates: nodes at odd loop depths are plain, nodes at even ones are negated.
        // Each new node becomes the parent for the next pass.
        node = node->add_operator(ExtractOperatorComparator::OR, depth % 2 == 0);
        EXPECT_EQ(node->depth(), depth + 1);
    }
    EXPECT_THROW(node->add_operator(ExtractOperatorComparator::AND, false),
                 PLUV::SOAPMessageParseFailed);
    // The refused operator is not attached, so the deepest node stays childless.
    EXPECT_EQ(node->child_count(), 0u) << "the refused node is not kept";
    // The deepest node still links back to its parent after the refusal.
    EXPECT_EQ(node->get_parent() != nullptr, true);
    // The deepest node has no children: false, inverted by each negated
    // level above it; the whole tree evaluates and deletes without trouble.
    root->compare(Fields());
}

// The sample dictionary is loaded before each test and unloaded after it, so every test starts
// with fresh field-type pools and an empty log.
class ExtractLeafTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        httptest::load_dictionary();
    }
    void TearDown() override {
        httptest::unload_dictionary();
        LogFixture::TearDown();
    }

    // Counts the log records that contain the text. Tests use it to check that a warning appeared
    // exactly once, not just at least once.
    int log_lines_with(const std::string& text) {
        int n = 0;
        for (const std::string& line : log_records()) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // Builds a throwaway leaf from the acronym's field id and the query text, and evaluates it
    // once against the fields.
    bool leaf(const std::string& acronym, const std::string& value, const Fields& fields) {
        return ExtractFieldComparator(httptest::fid_of(acronym), value).compare(fields);
    }
};

struct LeafCase {
    const char* acronym;
    const char* record_xml;  // the record's field value
    bool record_blank;
    const char* query;  // the leaf's value text
    bool expected;
};

// Numbers match by converted value, so "1.0" matches a PCT_CHG of 1. Strings match
// case-sensitively and at full length. "#BLANK#" matches only a field flagged blank, and a blank
// field never matches its stored bytes (a blank TRADE_COUNT holding 0 does not match "0"). Reals
// compare their whole XML form, including outputFormat. Lists are sensitive to order and length.
// Malformed query text gives no match rather than an error.
TEST_F(ExtractLeafTest, ComparesTheConvertedValueWithTheRecordField) {
    const char* const kList = "<INTEGER>1</INTEGER><INTEGER>2</INTEGER>";
    const LeafCase cases[] = {
        {"PCT_CHG", "1", false, "1", true},
        {"PCT_CHG", "1", false, "1.0", true},
        {"PCT_CHG", "1", false, "2", false},
        {"TRADE_COUNT", "42", false, "42", true},
        {"TRADE_COUNT", "42", false, "43", false},
        {"DSPLY_NAME", "ABC", false, "ABC", true},
        {"DSPLY_NAME", "ABC", false, "abc", false},
        {"DSPLY_NAME", "ABC", false, "ABCD", false},
        {"DSPLY_NAME", "", true, "#BLANK#", true},
        {"DSPLY_NAME", "ABC", false, "#BLANK#", false},
        {"DSPLY_NAME", "", true, "ABC", false},
        {"TRADE_COUNT", "0", true, "#BLANK#", true},
        {"TRADE_COUNT", "0", true, "0", false},
        {"TRDPRC_1", "<outputFormat>16</outputFormat><value>#BLANK#</value>", true,
         "<outputFormat>16</outputFormat><value>#BLANK#</value>", true},
        {"TRDPRC_1", "<outputFormat>16</outputFormat><value>#BLANK#</value>", true, "#BLANK#",
         false},
        {"TRDPRC_1", "<value>12.5</value>", false, "<value>#BLANK#</value>", false},
        {"TRDPRC_1", "<value>12.5</value>", false, "<value>12.5</value>", true},
        {"QTY_LIST", kList, false, kList, true},
        {"QTY_LIST", kList, false, "<INTEGER>2</INTEGER><INTEGER>1</INTEGER>", false},
        {"QTY_LIST", kList, false, "<INTEGER>1</INTEGER>", false},
        // Not well-formed inside the wrapper.
        {"DSPLY_NAME", "ABC", false, "<", false},
        {"DSPLY_NAME", "ABC", false, "A</ROOT><B>", false},
    };
    for (const LeafCase& c : cases) {
        Fields fields;
        // An unrelated TRADE_DATE field comes first, so the leaf has to look past a field with
        // another id.
        fields.push_back(httptest::make_field("TRADE_DATE", "2024-01-02"));
        fields.push_back(httptest::make_field(c.acronym, c.record_xml, c.record_blank));
        EXPECT_EQ(leaf(c.acronym, c.query, fields), c.expected)
            << c.acronym << " record " << c.record_xml << (c.record_blank ? " (blank)" : "")
            << " query " << c.query;
    }
}

TEST_F(ExtractLeafTest, AMissingFieldIsFalseAndOnlyOperatorsNegate) {
    Fields fields;
    fields.push_back(httptest::make_field("DSPLY_NAME", "ABC"));
    // PCT_CHG is absent from the record, so the leaf is false.
    EXPECT_FALSE(leaf("PCT_CHG", "1", fields));

    // Leaves have no negation of their own. A negated AND around the false leaf turns the result
    // into true.
    ExtractOperatorComparator negated(nullptr, ExtractOperatorComparator::AND, true);
    negated.add_child(new ExtractFieldComparator(httptest::fid_of("PCT_CHG"), "1"));
    EXPECT_TRUE(negated.compare(fields));
}

TEST_F(ExtractLeafTest, TheFirstFieldOfTheIdIsCompared) {
    Fields fields;
    fields.push_back(httptest::make_field("DSPLY_NAME", "ONE"));
    fields.push_back(httptest::make_field("DSPLY_NAME", "TWO"));
    // With two fields of the same id, only the first is compared: "TWO" fails even though the
    // record holds it.
    EXPECT_TRUE(leaf("DSPLY_NAME", "ONE", fields));
    EXPECT_FALSE(leaf("DSPLY_NAME", "TWO", fields));
}

TEST_F(ExtractLeafTest, AValueTheFieldTypeRefusesIsNoMatch) {
    // The refused conversion leaves a zero date behind; it must not match a
    // record field that happens to hold zeros.
    Fields fields;
    fields.push_back(httptest::raw_field(httptest::fid_of("TRADE_DATE"), E_HVN_TYPE_DATE));
    EXPECT_FALSE(leaf("TRADE_DATE", "not a date", fields));
    // The refused conversion is warned about exactly once.
    EXPECT_EQ(log_lines_with("WRN_90215"), 1);
    EXPECT_NE(log_text().find("Unable to convert comparator value of not a date for acronym "
                              "TRADE_DATE"),
              std::string::npos);
}

// A field type whose conversion throws a standard exception.
class ThrowingFieldType : public QOR_NAMESPACE::BaseFieldType {
public:
    ThrowingFieldType() : BaseFieldType(E_HVN_TYPE_INT32) {}
    // Throws a standard exception from the conversion itself, to check that the leaf catches it,
    // logs it and returns false.
    bool xml_to_znqb(const pugi::xml_node*, std::uint64_t*) override {
        throw std::out_of_range("no room");
    }
    std::uint32_t znqb_to_xml(unsigned char*, std::uint32_t) const override { return 0; }
};

// Lends `planted` as the next object of the field's pool (a pool lends the
// slot returned last), and puts the pool's own object back at the end.
class PlantedFieldType {
public:
    // Borrows one item from the field's pool and swaps its object for `planted`. It then returns
    // the item so the next borrow gets it. The members are initialised in declaration order, so
    // m_own captures the pool's object before it is replaced.
    PlantedFieldType(std::int16_t fid, QOR_NAMESPACE::BaseFieldType* planted)
        : m_pool(QOR_NAMESPACE::FieldTypePoolManager::instance()->get_pool_from_fid(fid)),
          m_item(m_pool->get_field()),
          m_own(m_item->field) {
        m_item->field = planted;
        m_pool->return_field(m_item);
    }
    // Puts the original object back into the same item, so later borrows of that pool convert
    // normally again.
    ~PlantedFieldType() { m_item->field = m_own; }

private:
    QOR_NAMESPACE::FieldTypePool* m_pool;
    QOR_NAMESPACE::FieldItem* m_item;
    QOR_NAMESPACE::BaseFieldType* m_own;
};

TEST_F(ExtractLeafTest, AConversionExceptionIsLoggedWithItsReadableTypeName) {
    Fields fields;
    fields.push_back(httptest::make_field("TRADE_COUNT", "5"));
    ThrowingFieldType thrower;
    {
        PlantedFieldType planted(httptest::fid_of("TRADE_COUNT"), &thrower);
        EXPECT_FALSE(leaf("TRADE_COUNT", "5", fields));
    }
    EXPECT_EQ(log_lines_with("WRN_90215"), 1);
    // The log gives the exception's readable type name and its message, followed by the usual
    // refusal text.
    EXPECT_NE(log_text().find(", exception type : std::out_of_range, details: no room. Unable to "
                              "convert comparator value of 5 for acronym TRADE_COUNT"),
              std::string::npos)
        << log_text();
    // The pool's own object is back: the same leaf converts again.
    EXPECT_TRUE(leaf("TRADE_COUNT", "5", fields));
}

// Both an id the dictionary lacks (-5) and an unloaded dictionary make the leaf false rather than
// raising an error.
TEST_F(ExtractLeafTest, WithoutADictionaryOrAFieldTypeTheLeafIsFalse) {
    Fields fields;
    fields.push_back(httptest::make_field("DSPLY_NAME", "ABC"));
    // An id the dictionary lacks.
    EXPECT_FALSE(ExtractFieldComparator(-5, "ABC").compare(
        Fields{httptest::raw_field(-5, E_HVN_TYPE_INT32)}));
    // The dictionary being reloaded.
    const std::int16_t fid = httptest::fid_of("DSPLY_NAME");
    httptest::unload_dictionary();
    EXPECT_FALSE(ExtractFieldComparator(fid, "ABC").compare(fields));
    httptest::load_dictionary();
    // After the reload the same id resolves again and the leaf matches.
    EXPECT_TRUE(ExtractFieldComparator(fid, "ABC").compare(fields));
}

}  // namespace
