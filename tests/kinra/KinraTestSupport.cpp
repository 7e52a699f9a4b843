/*
 * Builds the character documents for the runtime tests. KinraDocumentJson lays a test's keys over
 * a complete default metadata and writes it as JSON text. KinraDocument encodes that text to PSB
 * bytes and loads them, and fails the test if either step reports an error.
 */
#include "tests/kinra/KinraTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/psbjson/PSBJson.h"

std::string KinraDocumentJson(const KinraJsonKeys& keys)
{
    // The defaults give every required section, so a test names only the keys it changes or drops.
    KinraJsonKeys all = {
        {"base", R"({"chara": "c", "motion": "m"})"},
        {"mirror", "false"},
        {"scale", "1.0"},
        {"bustControl", "[]"},
        {"hairControl", "[]"},
        {"partsControl", "[]"},
        {"eyeControl", "[]"},
        {"eyebrowControl", "[]"},
        {"mouthControl", "[]"},
        {"transitionControl", "[]"},
        {"clampControl", "[]"},
        {"loopControl", "[]"},
        {"mirrorControl", R"({"variableMatchList": []})"},
        {"timelineControl", "[]"},
    };
    // A test key replaces the default of the same name, and a new name is added.
    for (const auto& [key, value] : keys)
        all[key] = value;
    std::string json = "{\"metadata\": {";
    bool first = true;
    for (const auto& [key, value] : all) {
        // An empty value skips the key, so passing "" for a default removes it from the document.
        if (value.empty())
            continue;
        // A std::map iterates in key order, so the keys come out sorted by name rather than in the
        // order written above.
        json += (first ? "\"" : ", \"") + key + "\": " + value;
        first = false;
    }
    return json + "}}";
}

std::shared_ptr<PSBObject> KinraDocument(const std::string& json)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PSBJsonEncode(json, ".", &bytes, &error)) << error << "\n" << json;
    // The same error string serves the load, so the message on the next line carries the load's
    // own error.
    std::shared_ptr<PSBObject> document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, &error);
    EXPECT_TRUE(document) << error;
    return document;
}
