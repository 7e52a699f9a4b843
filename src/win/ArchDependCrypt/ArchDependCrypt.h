#pragma once
// AES-256 in CBC mode with PKCS#7 padding (PKCS#5 on 16-byte blocks) and a zero initialisation
// vector, keyed by the first 32 bytes of a key text (zero-filled when shorter). Stored save files
// depend on these bytes: the output is the standard cipher, reproducible by any implementation
// given the 32 key bytes. Also the MD5 digest of the save files' meta documents.
//
// No state is kept between calls; every call sets up and tears down its own cipher context, so
// any thread may call. Key bytes and every copy of them are wiped before a call returns, and no
// key material is ever logged.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace MCrypt {

// Starts libcrypto once and fetches the MD5 digest and the AES-256-CBC cipher every call here uses.
// The library otherwise starts itself in the first thread that calls into it, a save worker as
// likely as any: when memory runs out in that start, it goes on to take locks it never made. The
// engine calls this at its start, where a failure ends the game with one line; a program that does
// not (a tool, a test) has it called by the first call here. Later calls return the first one's
// outcome, at the cost of one atomic load. Thread-safe.
bool StartCryptoLibrary() noexcept;
// Why the start failed ("not enough memory", ...), empty when it did not.
const char* CryptoLibraryFailure() noexcept;

// Key bytes taken from a key text.
inline constexpr size_t kAES256KeyLength = 32;
inline constexpr size_t kAESBlockLength = 16;

// Encrypts `sourceLength` bytes into `destination` (capacity at least the padded length: the
// source length rounded down to a block, plus one block). Returns the ciphertext length, or 0
// after logging "CryptEncrypt error: %d\n" (or a set-up line) on failure.
size_t ArchDependEncryptAES256(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                               size_t destinationCapacity, std::string_view keyText);
// Decrypts `sourceLength` bytes of ciphertext into `destination` (capacity at least
// `sourceLength`). Returns the plaintext length, or 0 after logging "CryptDecrypt error\n" when
// the bytes are no whole blocks or the final padding does not check.
size_t ArchDependDecryptAES256(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                               size_t destinationCapacity, std::string_view keyText);

// The MD5 digest (RFC 1321) of a buffer through libcrypto: the same digest as MD5Digest of the
// core (MD5.h), which it falls back to should libcrypto refuse (or not have started), and about half
// again as quick on the large buffers of save files. Any thread may call.
void MD5Digest(const uint8_t* bytes, size_t length, uint8_t digest[16]);

// MD5Digest of bytes given in pieces, in order: the digest of their concatenation.
class MD5Stream {
public:
    MD5Stream();
    ~MD5Stream();
    MD5Stream(const MD5Stream&) = delete;
    MD5Stream& operator=(const MD5Stream&) = delete;

    void Update(const uint8_t* bytes, size_t length);
    // Writes the digest of every piece given; once only. False when libcrypto failed part way
    // (no digest then: take it again in one call).
    [[nodiscard]] bool Final(uint8_t digest[16]);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace MCrypt

// The result of DecryptSaveBuffer: the whole buffer (as long as the ciphertext) and how many of
// its first bytes are plaintext; the rest held the removed padding and is zero.
struct MDecryptedSaveBuffer {
    std::vector<uint8_t> bytes;
    size_t plainLength = 0;
};

// `length` must be a multiple of 16, else nothing (no log line). The ciphertext of `length` + 16
// bytes, or nothing when encryption failed.
std::optional<std::vector<uint8_t>> EncryptSaveBuffer(const uint8_t* bytes, size_t length, std::string_view keyText);
// The data file image of a save record: the record zero-filled to a whole number of blocks, then
// encrypted as EncryptSaveBuffer does (so `length` rounded up to 16, plus 16 bytes). Written into
// `out`, whose memory is reused; `record` may be `out->data()` itself (encrypted in place), else it
// must not overlap `out`. No plaintext is left in `out` beyond what `record` held there: on failure
// (logged as EncryptSaveBuffer logs) `out` is wiped and emptied and false is returned.
bool EncryptSaveRecord(const uint8_t* record, size_t length, std::string_view keyText, std::vector<uint8_t>* out);

// EncryptSaveRecord a piece at a time, the same bytes, so that the start of the image can be
// written and digested while the rest is being encrypted. The image is `out`'s data (sized up
// front; the same rules for `record` and `out`); its first Encrypted() bytes are final.
class MSaveRecordEncryption {
public:
    // Sets up the cipher; on failure (logged as EncryptSaveRecord logs) Ready() is false and `out`
    // is wiped and emptied.
    MSaveRecordEncryption(const uint8_t* record, size_t length, std::string_view keyText, std::vector<uint8_t>* out);
    ~MSaveRecordEncryption();
    MSaveRecordEncryption(const MSaveRecordEncryption&) = delete;
    MSaveRecordEncryption& operator=(const MSaveRecordEncryption&) = delete;

    bool Ready() const { return m_state != nullptr; }
    size_t ImageSize() const { return m_imageSize; }
    size_t Encrypted() const { return m_encrypted; }
    // Encrypts the image up to at least `end` bytes (whole blocks; the last partial block of the
    // record and the padding block go together at the end). False when the cipher failed (logged):
    // the image is then unusable, and Discard wipes it once nothing reads it any more.
    bool EncryptUpTo(size_t end);
    // Wipes and empties the output.
    void Discard();

private:
    bool Fail();

    struct State;
    std::unique_ptr<State> m_state;
    std::vector<uint8_t>* m_out;
    const uint8_t* m_source = nullptr;
    size_t m_length = 0;
    size_t m_imageSize = 0;
    size_t m_encrypted = 0;
};

// `length` must be a multiple of 16, else nothing (no log line). Nothing when decryption failed
// or the plaintext is empty.
std::optional<MDecryptedSaveBuffer> DecryptSaveBuffer(const uint8_t* bytes, size_t length, std::string_view keyText);
// DecryptSaveBuffer over the ciphertext itself, so a load needs no second buffer: the plaintext
// length (its bytes first, the rest zero), or 0 when `length` is no whole number of blocks (no log
// line) or decryption failed (logged; the bytes are then wiped).
size_t DecryptSaveBufferInPlace(uint8_t* bytes, size_t length, std::string_view keyText);
