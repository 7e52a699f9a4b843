/*
 * Checks the save-file cipher against OpenSSL's AES-256-CBC with PKCS#7 padding. It covers
 * whole-buffer encryption and decryption with keys of any length, and record encryption that
 * zero-fills to 16-byte blocks, done at once or piece by piece through MSaveRecordEncryption. It
 * also compares the core MD5 with MCrypt's one-shot and streaming digests, and checks the failure
 * paths and the log lines they leave. ReferenceEncrypt and KeyBytes build the expected bytes
 * without the code under test, so each result is compared with OpenSSL directly. LogCapture
 * collects what the cipher logs so that exact lines can be asserted.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/core/base/MD5.h"
#include "src/win/ArchDependCrypt/ArchDependCrypt.h"
#include "tests/backup/BackupTestSupport.h"

namespace {

using backup_test::LogCapture;

// AES-256-CBC with PKCS#7 and a zero IV straight from OpenSSL, the reference the save files must
// match byte for byte.
std::vector<uint8_t> ReferenceEncrypt(const std::vector<uint8_t>& plain, const uint8_t key[32])
{
    // A fixed IV makes the output depend only on key and plaintext, so equal inputs must give
    // byte-equal ciphertexts.
    const uint8_t iv[16] = {};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // PKCS#7 adds 1 to 16 bytes, so 32 spare bytes always suffice; the resize trims to what was
    // written, e.g. 48 bytes in give 48 from Update and 16 from Final, 64 in all.
    std::vector<uint8_t> out(plain.size() + 32);
    int n = 0;
    int m = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(context, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, out.data() + n, &m);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

// Builds the key the cipher is expected to use: the first 32 characters, zero-filled when shorter,
// e.g. "secret" gives 6 bytes then 26 zeros, and characters past 32 are dropped.
std::vector<uint8_t> KeyBytes(const std::string& text)
{
    std::vector<uint8_t> key(32, 0);
    for (size_t i = 0; i < text.size() && i < 32; ++i)
        key[i] = static_cast<uint8_t>(text[i]);
    return key;
}

TEST(SaveCipher, MatchesTheStandardCipherForKeysOfEveryLength)
{
    struct Case {
        const char* name;
        std::string key;
        size_t length;
    } const cases[] = {
        {"16 zero bytes, short key zero-filled", "secret", 16},
        {"exactly 32 key bytes", "0123456789abcdef0123456789abcdef", 48},
        {"key over 32 bytes uses its first 32", "0123456789abcdef0123456789abcdefTAIL", 32},
        {"empty record: one padding block", "k", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plain(c.length, 0);
        // The 16-byte case keeps its all-zero plaintext; the others get bytes i * 31 (0, 31, 62,
        // ...) so that positions differ.
        for (size_t i = 0; i < plain.size() && c.length != 16; ++i)
            plain[i] = static_cast<uint8_t>(i * 31);
        const std::optional<std::vector<uint8_t>> cipher = EncryptSaveBuffer(plain.data(), plain.size(), c.key);
        ASSERT_TRUE(cipher);
        // A full padding block is added even on a block boundary: 16 becomes 32, 48 becomes 64, 32
        // becomes 48 and 0 becomes 16.
        EXPECT_EQ(cipher->size(), c.length + 16);
        EXPECT_EQ(*cipher, ReferenceEncrypt(plain, KeyBytes(c.key).data()));
        const std::optional<MDecryptedSaveBuffer> back = DecryptSaveBuffer(cipher->data(), cipher->size(), c.key);
        // Decrypting the 16-byte ciphertext of an empty record leaves zero plain bytes, which
        // DecryptSaveBuffer reports as failure rather than as an empty result.
        if (c.length == 0) {
            EXPECT_FALSE(back) << "an empty plaintext counts as failure";
            continue;
        }
        ASSERT_TRUE(back);
        // The decrypted buffer keeps the ciphertext's length, and plainLength marks where the
        // record ends; every byte past it must read 0.
        EXPECT_EQ(back->bytes.size(), cipher->size());
        EXPECT_EQ(back->plainLength, c.length);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back->bytes.begin()));
        for (size_t i = c.length; i < back->bytes.size(); ++i)
            EXPECT_EQ(back->bytes[i], 0) << "padding is not handed out";
    }
    // The key is only read up to 32 characters: the long key and its 32-character prefix must give
    // the same ciphertext.
    const std::string longKey = "0123456789abcdef0123456789abcdefTAIL";
    const std::vector<uint8_t> plain(32, 7);
    EXPECT_EQ(*EncryptSaveBuffer(plain.data(), 32, longKey),
              *EncryptSaveBuffer(plain.data(), 32, longKey.substr(0, 32)));
}

// A record of any length is zero-filled to whole blocks and then encrypted as above, whether it is
// encrypted in place in the output buffer or from a buffer of its own into one that held other
// bytes before (the buffers of earlier saves are reused).
TEST(SaveCipher, RecordsOfAnyLengthEncryptAsTheirZeroFilledBlocks)
{
    const std::string key = "record key";
    for (const size_t length :
         {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(100), size_t(300001)}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> record(length);
        for (size_t i = 0; i < length; ++i)
            record[i] = static_cast<uint8_t>(i * 13 + 5);
        std::vector<uint8_t> padded = record;
        // Rounds up to whole blocks: 17 becomes 32, 16 stays 16, 0 stays 0. The reference then
        // adds its padding block, so 17 bytes give 48 and 0 bytes give 16.
        padded.resize((length + 15) / 16 * 16, 0);
        const std::vector<uint8_t> expected = ReferenceEncrypt(padded, KeyBytes(key).data());

        // Input and output are one vector, which must grow to the image size.
        std::vector<uint8_t> inPlace = record;
        ASSERT_TRUE(EncryptSaveRecord(inPlace.data(), length, key, &inPlace));
        EXPECT_EQ(inPlace, expected);

        // Starts longer than needed and full of 0xAB, so the output must be resized down and fully
        // overwritten to equal the expected bytes.
        std::vector<uint8_t> reused(length + 100, 0xAB);
        ASSERT_TRUE(EncryptSaveRecord(record.data(), length, key, &reused));
        EXPECT_EQ(reused, expected);

        // A save encrypts as it writes, in pieces that need not end on a block: the same bytes,
        // and the bytes it reports as encrypted are final.
        for (const size_t piece : {size_t(1), size_t(100), size_t(65536)}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            std::vector<uint8_t> stepped = record;
            // ImageSize is the full ciphertext size, known before any piece is encrypted, and the
            // loop runs until Encrypted reaches it.
            MSaveRecordEncryption encryption(stepped.data(), length, key, &stepped);
            ASSERT_TRUE(encryption.Ready());
            ASSERT_EQ(encryption.ImageSize(), expected.size());
            // Each step asks for min(end, ImageSize) and may get more. Every byte newly reported
            // as encrypted must already equal its final value, e.g. with pieces of 1 and a 17-byte
            // record the 48-byte image is reached step by step.
            for (size_t end = piece; encryption.Encrypted() < encryption.ImageSize(); end += piece) {
                const size_t before = encryption.Encrypted();
                ASSERT_TRUE(encryption.EncryptUpTo(std::min(end, encryption.ImageSize())));
                ASSERT_GE(encryption.Encrypted(), std::min(end, encryption.ImageSize()));
                ASSERT_TRUE(std::equal(stepped.begin() + before, stepped.begin() + encryption.Encrypted(),
                                       expected.begin() + before));
            }
            EXPECT_EQ(stepped, expected);
        }
    }
}

// Save files written with the core's digest load with libcrypto's and back.
TEST(SaveCipher, DigestIsTheCoreMD5)
{
    // 300001 bytes span many 64-byte MD5 blocks and end off a block boundary; each byte is the top
    // bits of i times a constant, so values vary.
    std::vector<uint8_t> bytes(300001);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    for (const size_t length : {size_t(0), size_t(3), size_t(64), size_t(300001)}) {
        SCOPED_TRACE(length);
        uint8_t core[16];
        uint8_t crypto[16];
        MD5Digest(bytes.data(), length, core);
        MCrypt::MD5Digest(bytes.data(), length, crypto);
        EXPECT_EQ(MD5ToHex(crypto), MD5ToHex(core));
        // In pieces, as a save digests its data file while the rest is still being encrypted.
        MCrypt::MD5Stream stream;
        // Feeds 1000 bytes at a time, the last piece shorter, 1 byte for 300001; at length 0
        // nothing is fed and Final must still give the empty-input digest.
        for (size_t done = 0; done < length; done += 1000)
            stream.Update(bytes.data() + done, std::min<size_t>(1000, length - done));
        uint8_t streamed[16];
        ASSERT_TRUE(stream.Final(streamed));
        EXPECT_EQ(MD5ToHex(streamed), MD5ToHex(core));
    }
}

// A length that is not a multiple of 16 is refused in both directions without a log line, while a
// wrong key leaves exactly one fixed line.
TEST(SaveCipher, RefusesPartialBlocksSilentlyAndLogsAWrongKey)
{
    LogCapture log;
    const std::vector<uint8_t> twenty(20, 1);
    EXPECT_FALSE(EncryptSaveBuffer(twenty.data(), twenty.size(), "key"));
    EXPECT_FALSE(DecryptSaveBuffer(twenty.data(), twenty.size(), "key"));
    EXPECT_TRUE(log.Lines().empty());

    const std::vector<uint8_t> plain(64, 0x5A);
    const std::vector<uint8_t> cipher = *EncryptSaveBuffer(plain.data(), plain.size(), "the right key");
    EXPECT_FALSE(DecryptSaveBuffer(cipher.data(), cipher.size(), "another key"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"CryptDecrypt error\n"});
    // No logged line may contain the substring "key", so key text cannot appear in the log.
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("key"), std::string::npos) << "no key material in the log";
}

// 32 plain bytes need 48 output bytes, so 40 is too small: the call returns 0, logs one line and
// zeroes all 40 output bytes.
TEST(SaveCipher, EncryptionWithoutRoomFailsWithItsLine)
{
    LogCapture log;
    const std::vector<uint8_t> plain(32, 1);
    std::vector<uint8_t> out(40, 0xEE);
    EXPECT_EQ(MCrypt::ArchDependEncryptAES256(plain.data(), plain.size(), out.data(), out.size(), "k"), 0u);
    ASSERT_EQ(log.Lines().size(), 1u);
    // rfind with position 0 equals 0 only when the line begins with the prefix.
    EXPECT_EQ(log.Lines()[0].rfind("CryptEncrypt error: ", 0), 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(40, 0)) << "nothing of the plaintext is left in the output";
}

} // namespace
