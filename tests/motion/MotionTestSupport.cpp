/*
 * Helpers shared by the motion tests: loading PSB documents from fixture files or from JSON,
 * comparing source icons field by field, and the test host's texture and random hooks. Both
 * loaders report failures through gtest expectations and still return whatever Load gave, possibly
 * null. Callers therefore have to check the pointer before use.
 */
#include "tests/motion/MotionTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tools/psbjson/PSBJson.h"

std::unique_ptr<PSBObject> LoadMotionFixture(const std::string& name)
{
    // MOTION_TEST_FIXTURE_DIR is a build-time macro for the fixture directory.
    const std::string path = std::string(MOTION_TEST_FIXTURE_DIR) + "/" + name + ".psb";
    std::ifstream file(path, std::ios::binary);
    // A missing file yields no bytes. Load then fails and the expectation below names the path.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error;
    auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
    EXPECT_TRUE(document) << path << ": " << error;
    return document;
}

std::unique_ptr<PSBObject> MotionDocumentFromJson(const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error;
    auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
    EXPECT_TRUE(document) << error;
    return document;
}

int32_t MotionTestHost::CreateTexture(const PSBValueRef& texture)
{
    PSBValueRef name;
    // Records the texture's name, or an empty string when it has none, and hands out slots in call
    // order.
    createdTextures.push_back(texture.FindKey("name", &name) ? name.ToString() : "");
    return nextSlot++;
}

float MotionTestHost::Random01()
{
    // With no scripted values it always returns 0. Otherwise it cycles through them, so with
    // values {0.25, 0.75} the calls return 0.25, 0.75, 0.25 and so on.
    if (randomValues.empty())
        return 0.0f;
    const float value = randomValues[nextRandom % randomValues.size()];
    ++nextRandom;
    return value;
}

void ExpectSourceIcon(const MMotionSourceIcon& actual, const MMotionSourceIcon& expected)
{
    EXPECT_EQ(actual.textureSlot, expected.textureSlot);
    EXPECT_EQ(actual.attr, expected.attr);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.originX, expected.originX);
    EXPECT_EQ(actual.originY, expected.originY);
}
