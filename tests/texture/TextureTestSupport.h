#pragma once
// Shared helpers of the texture tests: documents from JSON descriptions, hex bytes, and a
// display over the fake device (which records uploads and binds).
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/psb/PSBObject.h"
#include "tests/psb/PSBTestSupport.h"
#include "tools/psbjson/PSBJson.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

inline std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string HexOf(const uint8_t* data, size_t size)
{
    std::string out;
    char buffer[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", data[i]);
        out += buffer;
    }
    return out;
}
inline std::string HexOf(const std::vector<uint8_t>& bytes) { return HexOf(bytes.data(), bytes.size()); }

// `count` copies of `hex`.
inline std::string RepeatHex(const std::string& hex, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += hex;
    return out;
}

// The document's bytes from a JSON description.
inline std::vector<uint8_t> EncodeJson(const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PSBJsonEncode(json, "", &bytes, &error)) << error;
    return bytes;
}

inline std::unique_ptr<PSBObject> DocumentOf(const std::string& json)
{
    const std::vector<uint8_t> bytes = EncodeJson(json);
    auto document = std::make_unique<PSBObject>(bytes.data(), bytes.size(), kPSBCopied);
    EXPECT_TRUE(document->IsValid()) << document->Error();
    return document;
}

// A buffer the document may adopt (as the file reader hands it over).
inline uint8_t* AdoptableCopy(const std::vector<uint8_t>& bytes)
{
    uint8_t* buffer = PSBObject::AllocateBuffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer);
    return buffer;
}

// A texture node's JSON: `extra` holds further members (with a leading comma).
inline std::string NodeJson(int width, int height, const std::string& type, const std::string& pixelHex,
                            const std::string& extra = "")
{
    return "{\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) + ", \"type\": \"" +
           type + "\", \"pixel\": {\"$resource\": \"" + pixelHex + "\"}" + extra + "}";
}

// A display over the fake device with the running platform spec "win".
class TextureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPlatformSpec("win");
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay& d) {
            auto dev = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            device = dev.get();
            return dev;
        });
        ASSERT_TRUE(display->IsCreated());
    }
    void TearDown() override { display.reset(); }

    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MFakeDisplayDevice* device = nullptr;
};
