/*
 * Calls the host's message and memory suites straight through their function tables, with no
 * plug-in loaded. Each test builds its own Host, fetches a suite by name and version and uses it
 * as a plug-in would. Results are judged by the returned statuses and, for messages, by the log
 * the host keeps.
 */
#include "ofxhost/Host.h"

#include <gtest/gtest.h>

namespace {

TEST(HostMessageSuiteTest, RecordsFormattedMessagesOfBothVersions) {
    ofxhost::Host host;
    const auto& v1 = *static_cast<const OfxMessageSuiteV1*>(host.fetchSuite(kOfxMessageSuite, 1));
    const auto& v2 = *static_cast<const OfxMessageSuiteV2*>(host.fetchSuite(kOfxMessageSuite, 2));
    EXPECT_EQ(v1.message(nullptr, kOfxMessageError, "id1", "%d frames of %s", 3, "clip"),
              kOfxStatOK);
    EXPECT_EQ(v2.message(nullptr, "OfxMessageQuestion", "q", "go?"), kOfxStatReplyYes);
    EXPECT_EQ(v2.setPersistentMessage(nullptr, kOfxMessageWarning, "p", "%.2f", 0.5), kOfxStatOK);
    EXPECT_EQ(v2.clearPersistentMessage(nullptr), kOfxStatOK);
    // Both versions of the suite write to one log in call order. Clearing adds an entry of its
    // own, so four calls give four entries.
    const auto messages = host.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].type, kOfxMessageError);
    EXPECT_EQ(messages[0].id, "id1");
    EXPECT_EQ(messages[0].text, "3 frames of clip");
    EXPECT_FALSE(messages[0].persistent);
    EXPECT_EQ(messages[2].text, "0.50");
    EXPECT_TRUE(messages[2].persistent);
    EXPECT_TRUE(messages[3].cleared);
}

TEST(HostMemorySuiteTest, AllocatesFreesAndRefusesForeignBlocks) {
    ofxhost::Host host;
    const auto& memory = *static_cast<const OfxMemorySuiteV1*>(host.fetchSuite(kOfxMemorySuite, 1));
    const auto& effects =
        *static_cast<const OfxImageEffectSuiteV1*>(host.fetchSuite(kOfxImageEffectSuite, 1));
    void* block = nullptr;
    ASSERT_EQ(memory.memoryAlloc(nullptr, 256, &block), kOfxStatOK);
    // Touches the last of the 256 bytes, so the block has to be usable to its full size.
    static_cast<unsigned char*>(block)[255] = 1;
    EXPECT_EQ(memory.memoryFree(block), kOfxStatOK);
    // A block already freed, like the address of a local below, must be answered with a status.
    EXPECT_EQ(memory.memoryFree(block), kOfxStatErrBadHandle);
    int local = 0;
    EXPECT_EQ(memory.memoryFree(&local), kOfxStatErrBadHandle);

    OfxImageMemoryHandle image = nullptr;
    ASSERT_EQ(effects.imageMemoryAlloc(nullptr, 64, &image), kOfxStatOK);
    void* data = nullptr;
    ASSERT_EQ(effects.imageMemoryLock(image, &data), kOfxStatOK);
    static_cast<unsigned char*>(data)[63] = 1;
    EXPECT_EQ(effects.imageMemoryUnlock(image), kOfxStatOK);
    EXPECT_EQ(effects.imageMemoryFree(image), kOfxStatOK);
    // The handle value outlives its memory, so locking it again must be refused.
    EXPECT_EQ(effects.imageMemoryLock(image, &data), kOfxStatErrBadHandle);
}

} // namespace
