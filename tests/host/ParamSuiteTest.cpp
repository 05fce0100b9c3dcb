/*
 * Checks how the host stores, animates and defines parameters, working on a bare Host and two
 * effects without loading a plug-in. Most tests define parameters on the instance, then compare
 * what the C parameter suite answers with what the Param object holds. Definition through the
 * suite is tried on the descriptor, since the suite refuses it on an instance. Suite calls that
 * carry values use C varargs, so argument types must match the parameter's kind exactly.
 */
#include "ofxhost/Effect.h"
#include "ofxhost/Host.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

using ofxhost::Effect;
using ofxhost::Param;
using ofxhost::SetKind;

class HostParamSuiteTest : public ::testing::Test {
protected:
    /// A parameter on an instance, as the host makes them (the suite defines on descriptors).
    Param& define(const char* type, const char* name) {
        return *instance.params().define(type, name);
    }

    // Must stay the first member: the suite table and both effects come from this host, and
    // members are built in declaration order and destroyed in reverse.
    ofxhost::Host host;
    const OfxParameterSuiteV1& suite =
        *static_cast<const OfxParameterSuiteV1*>(host.fetchSuite(kOfxParameterSuite, 1));
    Effect descriptor{SetKind::EffectDescriptor, &host.core()};
    Effect instance{SetKind::EffectInstance, &host.core()};
};

// One row of the keyframe table: the keys to set, the time to read at and the expected value, with
// one number per component.
struct KeyCase {
    const char* type;
    std::vector<std::pair<OfxTime, std::vector<double>>> keys;
    OfxTime time;
    std::vector<double> expected;
};

/// Reads a value through the suite's varargs as the plug-in would.
std::vector<double> readAt(const OfxParameterSuiteV1& suite, Param& param, OfxTime time) {
    // The compiler cannot check pointers passed through varargs. An Int kind needs an int pointer,
    // and a parameter with three components needs three double pointers, or the host would write
    // through the wrong type.
    if (param.valueKind() == ofxhost::ValueKind::Int) {
        int value = 0;
        EXPECT_EQ(suite.paramGetValueAtTime(param.handle(), time, &value), kOfxStatOK);
        return {static_cast<double>(value)};
    }
    double v[3] = {};
    const OfxStatus status =
        param.components() == 3
            ? suite.paramGetValueAtTime(param.handle(), time, &v[0], &v[1], &v[2])
            : suite.paramGetValueAtTime(param.handle(), time, &v[0]);
    EXPECT_EQ(status, kOfxStatOK);
    // Builds the vector from a pointer range, so a Double yields one number and an RGB three.
    return {v, v + param.components()};
}

TEST_F(HostParamSuiteTest, KeyframesBlendOrHoldBetweenKeysAndHoldOutside) {
    // Doubles and colours blend linearly: with keys 0 at time 0 and 100 at time 10, time 2.5 gives
    // 25. Integers, choices and booleans keep the earlier key until the next one is reached, so
    // 9.9 still gives 0 and 10 gives 5. Times outside the keys take the nearest end key. The
    // numbers are chosen to be exact in binary, because the results are compared with plain
    // equality.
    const KeyCase cases[] = {
        {kOfxParamTypeDouble, {{0, {0}}, {10, {100}}}, -5, {0}},
        {kOfxParamTypeDouble, {{0, {0}}, {10, {100}}}, 2.5, {25}},
        {kOfxParamTypeDouble, {{0, {0}}, {10, {100}}}, 10, {100}},
        {kOfxParamTypeDouble, {{0, {0}}, {10, {100}}}, 40, {100}},
        {kOfxParamTypeDouble, {{0, {0}}, {4, {8}}, {6, {2}}}, 5, {5}},
        {kOfxParamTypeDouble, {}, 3, {0}},
        {kOfxParamTypeInteger, {{0, {0}}, {10, {5}}}, 3, {0}},
        {kOfxParamTypeInteger, {{0, {0}}, {10, {5}}}, 9.9, {0}},
        {kOfxParamTypeInteger, {{0, {0}}, {10, {5}}}, 10, {5}},
        {kOfxParamTypeChoice, {{0, {1}}, {10, {3}}}, 9.9, {1}},
        {kOfxParamTypeChoice, {{0, {1}}, {10, {3}}}, 10, {3}},
        {kOfxParamTypeBoolean, {{0, {0}}, {2, {1}}}, 1.5, {0}},
        {kOfxParamTypeRGB, {{0, {0, 0, 0}}, {4, {1, 0.5, 0}}}, 1, {0.25, 0.125, 0}},
    };
    int serial = 0;
    for (const KeyCase& row : cases) {
        // Each row gets a fresh parameter, P0, P1 and so on, so keys from one row cannot affect
        // the next.
        std::string name = "P";
        name += std::to_string(serial++);
        Param& param = define(row.type, name.c_str());
        for (const auto& [time, values] : row.keys) {
            param.setKey(time, values);
        }
        EXPECT_EQ(readAt(suite, param, row.time), row.expected) << row.type << " at " << row.time;
    }
}

TEST_F(HostParamSuiteTest, PlugInWritesValuesAndKeysThroughVarargs) {
    Param& real = define(kOfxParamTypeDouble, "Real");
    Param& whole = define(kOfxParamTypeInteger, "Whole");
    Param& colour = define(kOfxParamTypeRGB, "Colour");
    Param& text = define(kOfxParamTypeString, "Text");
    // The literal's type matters here: 0.75 travels as a double and 42 as an int, and each must
    // match what the host reads for that parameter.
    ASSERT_EQ(suite.paramSetValue(real.handle(), 0.75), kOfxStatOK);
    ASSERT_EQ(suite.paramSetValue(whole.handle(), 42), kOfxStatOK);
    ASSERT_EQ(suite.paramSetValueAtTime(colour.handle(), 2.0, 0.1, 0.2, 0.3), kOfxStatOK);
    ASSERT_EQ(suite.paramSetValue(text.handle(), "hello"), kOfxStatOK);
    EXPECT_EQ(real.valueAt(0), std::vector<double>{0.75});
    EXPECT_EQ(whole.valueAt(0), std::vector<double>{42});
    // The only key is at time 2, and the last key holds afterwards, so time 100 reads the same
    // colour.
    EXPECT_EQ(colour.valueAt(100), (std::vector<double>{0.1, 0.2, 0.3}));
    const char* read = nullptr;
    ASSERT_EQ(suite.paramGetValue(text.handle(), &read), kOfxStatOK);
    EXPECT_STREQ(read, "hello");
    double value = 0;
    ASSERT_EQ(suite.paramGetValue(real.handle(), &value), kOfxStatOK);
    EXPECT_EQ(value, 0.75);
}

TEST_F(HostParamSuiteTest, KeyQueriesAndDeletion) {
    Param& param = define(kOfxParamTypeDouble, "Keyed");
    // Keys go in out of order on purpose. The index queries below must see them sorted by time as
    // 1, 3, 5, with values 1, 9, 25.
    for (OfxTime time : {5.0, 1.0, 3.0}) {
        param.setKey(time, {time * time});
    }
    unsigned int count = 0;
    ASSERT_EQ(suite.paramGetNumKeys(param.handle(), &count), kOfxStatOK);
    EXPECT_EQ(count, 3u);
    OfxTime time = 0;
    ASSERT_EQ(suite.paramGetKeyTime(param.handle(), 1, &time), kOfxStatOK);
    EXPECT_EQ(time, 3.0);
    // Three keys have indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(suite.paramGetKeyTime(param.handle(), 3, &time), kOfxStatErrBadIndex);
    int index = -1;
    // The third argument picks the search direction: 0 wants a key at exactly that time, a
    // negative number the nearest key before it and a positive one the nearest after. From time 4
    // that gives index 1 (time 3) going back and index 2 (time 5) going forward, while 0 finds
    // nothing. The forward search is strict, so from the last key at 5 it fails.
    EXPECT_EQ(suite.paramGetKeyIndex(param.handle(), 3.0, 0, &index), kOfxStatOK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(suite.paramGetKeyIndex(param.handle(), 4.0, -1, &index), kOfxStatOK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(suite.paramGetKeyIndex(param.handle(), 4.0, 1, &index), kOfxStatOK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(suite.paramGetKeyIndex(param.handle(), 4.0, 0, &index), kOfxStatFailed);
    EXPECT_EQ(suite.paramGetKeyIndex(param.handle(), 5.0, 1, &index), kOfxStatFailed);
    // Deletion needs the exact key time, so a second attempt finds no key. Time 3 is then halfway
    // between its neighbours and reads 1 + 0.5 * 24 = 13 instead of the stored 9.
    EXPECT_EQ(suite.paramDeleteKey(param.handle(), 3.0), kOfxStatOK);
    EXPECT_EQ(suite.paramDeleteKey(param.handle(), 3.0), kOfxStatErrBadIndex);
    EXPECT_EQ(param.valueAt(3.0), std::vector<double>{13.0}); // between 1 -> 1 and 5 -> 25
    EXPECT_EQ(suite.paramDeleteAllKeys(param.handle()), kOfxStatOK);
    EXPECT_EQ(param.keyCount(), 0u);
}

TEST_F(HostParamSuiteTest, DefineGivesStandardDefaultsAndRefusesDuplicatesAndUnknownTypes) {
    OfxParamSetHandle set = descriptor.params().handle();
    OfxPropertySetHandle props = nullptr;
    ASSERT_EQ(suite.paramDefine(set, kOfxParamTypeRGB, "Colour", &props), kOfxStatOK);
    // Names are unique within a set whatever the type, so a Double cannot reuse the name of the
    // RGB.
    EXPECT_EQ(suite.paramDefine(set, kOfxParamTypeDouble, "Colour", &props), kOfxStatErrExists);
    EXPECT_EQ(suite.paramDefine(set, "OfxParamTypeNoSuch", "Other", &props), kOfxStatErrUnknown);
    EXPECT_EQ(suite.paramDefine(instance.params().handle(), kOfxParamTypeDouble, "Late", &props),
              kOfxStatErrUnsupported);
    // The type string doubles as the parameter name, which keeps the names distinct and lets the
    // lookups below use the same constants.
    for (const char* type : {kOfxParamTypeInteger, kOfxParamTypeChoice, kOfxParamTypePage,
                             kOfxParamTypeGroup, kOfxParamTypeBoolean, kOfxParamTypeString,
                             kOfxParamTypeRGBA, kOfxParamTypePushButton, kOfxParamTypeDouble}) {
        ASSERT_EQ(suite.paramDefine(set, type, type, &props), kOfxStatOK) << type;
    }
    // The result of find is dereferenced directly, so pass only names that were defined above.
    auto properties = [&](const char* name) -> const ofxhost::PropertySet& {
        return descriptor.params().find(name)->properties();
    };
    EXPECT_EQ(properties("Colour").doubles(kOfxParamPropDefault), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(properties(kOfxParamTypeRGBA).dimension(kOfxParamPropDefault), 4);
    EXPECT_EQ(properties(kOfxParamTypeInteger).getInt(kOfxParamPropMin), INT_MIN);
    EXPECT_EQ(properties(kOfxParamTypeChoice).dimension(kOfxParamPropChoiceOption), 0);
    EXPECT_EQ(properties(kOfxParamTypePage).dimension(kOfxParamPropPageChild), 0);
    EXPECT_EQ(properties(kOfxParamTypeDouble).getString(kOfxParamPropDoubleType),
              kOfxParamDoubleTypePlain);
    EXPECT_EQ(properties(kOfxParamTypeGroup).getString(kOfxParamPropType), kOfxParamTypeGroup);
    // The script name defaults to the parameter's own name, which in this test is also its type
    // string.
    EXPECT_EQ(properties(kOfxParamTypeBoolean).getString(kOfxParamPropScriptName),
              kOfxParamTypeBoolean);
    // A push button holds no value, so it has no default property either.
    EXPECT_FALSE(properties(kOfxParamTypePushButton).has(kOfxParamPropDefault));
}

TEST_F(HostParamSuiteTest, ReadFaultAnswersTheChosenStatus) {
    Param& param = define(kOfxParamTypeDouble, "Faulty");
    // Read faults are looked up by parameter name and apply to reads with and without a time. The
    // derivative query answers unsupported even with this fault set.
    host.faults().paramReadStatus["Faulty"] = kOfxStatErrMemory;
    double value = 0;
    EXPECT_EQ(suite.paramGetValueAtTime(param.handle(), 0.0, &value), kOfxStatErrMemory);
    EXPECT_EQ(suite.paramGetValue(param.handle(), &value), kOfxStatErrMemory);
    EXPECT_EQ(suite.paramGetDerivative(param.handle(), 0.0, &value), kOfxStatErrUnsupported);
}

} // namespace
