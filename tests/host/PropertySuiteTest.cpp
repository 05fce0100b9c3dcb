/*
 * Exercises the property suite against a single PropertySet, and then the suites and properties a
 * plug-in finds through the raw OfxHost record. The fixture fills the set with the host's own
 * setters, and the tests go through the C function table and compare with what the set reports.
 * Values set by the host act as defaults for a reset, while changes made through the suite are
 * logged. Faults configured on the host affect only calls through the suite.
 */
#include "ofxhost/Host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using ofxhost::PropertyFault;
using ofxhost::PropertySet;
using ofxhost::SetKind;
using ofxhost::WriteKind;

class HostPropertySuiteTest : public ::testing::Test {
protected:
    // These values become the defaults that propReset returns to, and they do not appear in the
    // write log.
    HostPropertySuiteTest() {
        set.setInts("Int", {1, 2});
        set.setDoubles("Real", {0.5});
        set.setStrings("Text", {"a", "b"});
        set.setPointers("Ptr", {nullptr});
    }

    ofxhost::Host host;
    const OfxPropertySuiteV1& suite =
        *static_cast<const OfxPropertySuiteV1*>(host.fetchSuite(kOfxPropertySuite, 1));
    // Tied to the host's core, through which the host's faults reach it, so it must be declared
    // after the host and before the handle taken from it.
    PropertySet set{SetKind::InArgs, &host.core()};
    OfxPropertySetHandle handle = set.handle();
};

// One suite call with the status it should return. The call receives the suite and the handle, so
// a row can also ignore the handle and pass null.
struct StatusCase {
    const char* name;
    std::function<OfxStatus(const OfxPropertySuiteV1&, OfxPropertySetHandle)> call;
    OfxStatus expected;
};

TEST_F(HostPropertySuiteTest, StatusesFollowTheStandard) {
    int i = 0;
    double d = 0;
    char* s = nullptr;
    int many[4] = {};
    // The rows share one set and run in order, so their sequence matters. Int starts with two
    // values, and "set append" grows it to three. The "getN past dimension" row asks for three and
    // must come before that, or the read would succeed. A write may replace an existing element or
    // append right at the end, so index 5 is refused, as is index 1 on a new property.
    const StatusCase cases[] = {
        {"get in range", [&](auto& p, auto h) { return p.propGetInt(h, "Int", 1, &i); },
         kOfxStatOK},
        {"get past dimension", [&](auto& p, auto h) { return p.propGetInt(h, "Int", 2, &i); },
         kOfxStatErrBadIndex},
        {"get negative index", [&](auto& p, auto h) { return p.propGetInt(h, "Int", -1, &i); },
         kOfxStatErrBadIndex},
        {"get unknown", [&](auto& p, auto h) { return p.propGetInt(h, "Nope", 0, &i); },
         kOfxStatErrUnknown},
        {"get other type", [&](auto& p, auto h) { return p.propGetDouble(h, "Int", 0, &d); },
         kOfxStatErrValue},
        {"get string as int", [&](auto& p, auto h) { return p.propGetInt(h, "Text", 0, &i); },
         kOfxStatErrValue},
        {"getN whole", [&](auto& p, auto h) { return p.propGetIntN(h, "Int", 2, many); },
         kOfxStatOK},
        {"getN past dimension", [&](auto& p, auto h) { return p.propGetIntN(h, "Int", 3, many); },
         kOfxStatErrBadIndex},
        {"set append", [&](auto& p, auto h) { return p.propSetInt(h, "Int", 2, 9); }, kOfxStatOK},
        {"set past append", [&](auto& p, auto h) { return p.propSetInt(h, "Int", 5, 9); },
         kOfxStatErrBadIndex},
        {"set other type", [&](auto& p, auto h) { return p.propSetString(h, "Int", 0, "x"); },
         kOfxStatErrValue},
        {"set new at 0", [&](auto& p, auto h) { return p.propSetDouble(h, "New", 0, 1.0); },
         kOfxStatOK},
        {"set new at 1", [&](auto& p, auto h) { return p.propSetDouble(h, "New2", 1, 1.0); },
         kOfxStatErrBadIndex},
        {"string get", [&](auto& p, auto h) { return p.propGetString(h, "Text", 1, &s); },
         kOfxStatOK},
        {"reset unknown", [&](auto& p, auto h) { return p.propReset(h, "Nope"); },
         kOfxStatErrUnknown},
        {"dimension unknown", [&](auto& p, auto h) { return p.propGetDimension(h, "Nope", &i); },
         kOfxStatErrUnknown},
        {"null set", [&](auto& p, auto) { return p.propGetInt(nullptr, "Int", 0, &i); },
         kOfxStatErrBadHandle},
    };
    for (const StatusCase& row : cases) {
        EXPECT_EQ(row.call(suite, handle), row.expected) << row.name;
    }
}

TEST_F(HostPropertySuiteTest, ValuesAppendReadBackAndResetToHostDefaults) {
    ASSERT_EQ(suite.propSetInt(handle, "Int", 0, 5), kOfxStatOK);
    // Index 2 equals the current dimension, so this appends. Together with the write at 0, {1, 2}
    // becomes {5, 2, 7}.
    ASSERT_EQ(suite.propSetInt(handle, "Int", 2, 7), kOfxStatOK);
    int dimension = 0;
    ASSERT_EQ(suite.propGetDimension(handle, "Int", &dimension), kOfxStatOK);
    EXPECT_EQ(dimension, 3);
    int values[3] = {};
    ASSERT_EQ(suite.propGetIntN(handle, "Int", 3, values), kOfxStatOK);
    EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{5, 2, 7}));
    ASSERT_EQ(suite.propReset(handle, "Int"), kOfxStatOK);
    EXPECT_EQ(set.ints("Int"), (std::vector<int>{1, 2}));

    const char* words[] = {"x", "y", "z"};
    // An array write can also enlarge the property, here from two strings to three.
    ASSERT_EQ(suite.propSetStringN(handle, "Text", 3, words), kOfxStatOK);
    char* third = nullptr;
    ASSERT_EQ(suite.propGetString(handle, "Text", 2, &third), kOfxStatOK);
    EXPECT_STREQ(third, "z");
    int anchor = 0;
    ASSERT_EQ(suite.propSetPointer(handle, "Ptr", 0, &anchor), kOfxStatOK);
    void* pointer = nullptr;
    ASSERT_EQ(suite.propGetPointer(handle, "Ptr", 0, &pointer), kOfxStatOK);
    // The pointer comes back as the same address.
    EXPECT_EQ(pointer, &anchor);
    double real = 0;
    // The property held 0.5, so reading back 0.0 shows that the one-element array write took
    // effect.
    ASSERT_EQ(suite.propSetDoubleN(handle, "Real", 1, &real), kOfxStatOK);
    EXPECT_EQ(set.getDouble("Real"), 0.0);
}

TEST_F(HostPropertySuiteTest, WriteLogKeepsOrderValuesAndRefusals) {
    // The flags refuse writes but not reads, and the empty last field makes the fault match any
    // kind of set.
    host.faults().properties.push_back(
        {"Refused", kOfxStatErrMissingHostFeature, true, false, std::nullopt});
    // Return values are ignored here, because the log is what the test examines.
    suite.propSetString(handle, "Text", 2, "c");
    suite.propSetDouble(handle, "Real", 0, 0.25);
    suite.propSetInt(handle, "Refused", 0, 1);
    const int pair[] = {3, 4};
    suite.propSetIntN(handle, "Int", 2, pair);
    suite.propReset(handle, "Real");
    const auto writes = set.writes();
    // Five suite calls give five entries.
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0].name, "Text");
    EXPECT_EQ(writes[0].index, 2);
    EXPECT_EQ(writes[0].value, "c");
    EXPECT_EQ(writes[1].value, "0.25");
    EXPECT_EQ(writes[2].name, "Refused");
    // A refused write is still logged with the status it got, but it stores nothing, so the
    // property does not exist afterwards.
    EXPECT_EQ(writes[2].status, kOfxStatErrMissingHostFeature);
    EXPECT_EQ(writes[3].kind, WriteKind::Array);
    // An array write makes one entry with its values joined by commas, not one entry per element.
    EXPECT_EQ(writes[3].value, "3,4");
    EXPECT_EQ(writes[4].kind, WriteKind::Reset);
    EXPECT_FALSE(set.has("Refused"));
}

TEST_F(HostPropertySuiteTest, FaultsRefuseByDirectionAndKindOfSet) {
    // The first fault blocks reads only, so writing Int still works, and asking for its dimension
    // counts as a read. The second matches because the fixture's set is of kind InArgs. The third
    // is meant for clip sets and leaves Text writable here.
    host.faults().properties = {
        {"Int", kOfxStatErrUnsupported, false, true, std::nullopt},
        {"Real", kOfxStatErrMemory, true, false, SetKind::InArgs},
        {"Text", kOfxStatErrMemory, true, false, SetKind::Clip},
    };
    int value = 0;
    EXPECT_EQ(suite.propGetInt(handle, "Int", 0, &value), kOfxStatErrUnsupported);
    EXPECT_EQ(suite.propGetDimension(handle, "Int", &value), kOfxStatErrUnsupported);
    EXPECT_EQ(suite.propSetInt(handle, "Int", 0, 3), kOfxStatOK);
    EXPECT_EQ(suite.propSetDouble(handle, "Real", 0, 1.0), kOfxStatErrMemory);
    EXPECT_EQ(suite.propSetString(handle, "Text", 0, "q"), kOfxStatOK);
    // The host's own reads and writes never see faults.
    EXPECT_EQ(set.getInt("Int"), 3);
}

// Uses the plain C record that a plug-in receives, so it covers the route by which a plug-in finds
// its suites.
TEST(HostRecordTest, HostPropertiesAndSuites) {
    ofxhost::HostOptions options;
    options.name = "org.example.host";
    ofxhost::Host host(options);
    OfxHost* record = host.record();
    const auto* props = static_cast<const OfxPropertySuiteV1*>(
        record->fetchSuite(record->host, kOfxPropertySuite, 1));
    ASSERT_NE(props, nullptr);
    char* text = nullptr;
    // The host handle in the record is itself a property set handle and can be passed straight to
    // the suite.
    ASSERT_EQ(props->propGetString(record->host, kOfxPropType, 0, &text), kOfxStatOK);
    EXPECT_STREQ(text, kOfxTypeImageEffectHost);
    ASSERT_EQ(props->propGetString(record->host, kOfxPropName, 0, &text), kOfxStatOK);
    EXPECT_STREQ(text, "org.example.host");
    for (const char* suite : {kOfxParameterSuite, kOfxImageEffectSuite, kOfxMemorySuite,
                              kOfxMultiThreadSuite, kOfxMessageSuite}) {
        EXPECT_NE(record->fetchSuite(record->host, suite, 1), nullptr) << suite;
    }
    EXPECT_NE(record->fetchSuite(record->host, kOfxMessageSuite, 2), nullptr);
    // A version or a suite the host does not offer yields null, not an error status, so callers
    // have to test the pointer.
    EXPECT_EQ(record->fetchSuite(record->host, kOfxPropertySuite, 2), nullptr);
    EXPECT_EQ(record->fetchSuite(record->host, kOfxInteractSuite, 1), nullptr);
    // The fault is checked at each fetch: the same suite was available in the loop above and is
    // refused from here on.
    host.faults().missingSuites.insert(kOfxMemorySuite);
    EXPECT_EQ(record->fetchSuite(record->host, kOfxMemorySuite, 1), nullptr);
}

} // namespace
