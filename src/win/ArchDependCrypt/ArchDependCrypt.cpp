#include "src/win/ArchDependCrypt/ArchDependCrypt.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MD5.h"

namespace {

// The library's start and what it fetched once, for every call of the process.
struct CryptoLibrary {
    std::mutex mutex;
    std::atomic<int> state{0}; // 0 not tried, 1 started, -1 failed
    const char* failure = "";
    EVP_MD* md5 = nullptr;
    EVP_CIPHER* aes256cbc = nullptr;
};

CryptoLibrary& Library()
{
    // Never destroyed: workers may digest while the process ends.
    static CryptoLibrary& library = *new CryptoLibrary;
    return library;
}

bool Started() { return MCrypt::StartCryptoLibrary(); }

const EVP_MD* Md5() { return Library().md5; }
const EVP_CIPHER* Aes256Cbc() { return Library().aes256cbc; }

// The key bytes of one call, wiped when the call ends whatever path it takes.
class AES256Key {
public:
    explicit AES256Key(std::string_view keyText)
    {
        std::memset(m_bytes, 0, sizeof m_bytes);
        std::memcpy(m_bytes, keyText.data(), std::min(keyText.size(), sizeof m_bytes));
    }
    ~AES256Key() { OPENSSL_cleanse(m_bytes, sizeof m_bytes); }
    AES256Key(const AES256Key&) = delete;
    AES256Key& operator=(const AES256Key&) = delete;
    const uint8_t* Bytes() const { return m_bytes; }

private:
    uint8_t m_bytes[MCrypt::kAES256KeyLength];
};

// A cipher context set up for one direction; released (and its key schedule wiped) on scope exit.
class CipherContext {
public:
    CipherContext(const AES256Key& key, bool encrypt)
    {
        static const uint8_t kZeroIv[MCrypt::kAESBlockLength] = {};
        if (!Started()) {
            DebugLog(0, __FILE__, __LINE__, __func__,
                     "CryptAcquireContext error: the crypto library could not start: %s\n",
                     MCrypt::CryptoLibraryFailure());
            return;
        }
        m_context = EVP_CIPHER_CTX_new();
        if (!m_context) {
            DebugLog(0, __FILE__, __LINE__, __func__, "CryptAcquireContext newkey error : %08X\n", LastError());
            return;
        }
        if (EVP_CipherInit_ex(m_context, Aes256Cbc(), nullptr, key.Bytes(), kZeroIv, encrypt ? 1 : 0) != 1) {
            DebugLog(0, __FILE__, __LINE__, __func__, "CryptImportKey error\n");
            Release();
            return;
        }
        if (EVP_CIPHER_CTX_set_padding(m_context, 1) != 1) {
            DebugLog(0, __FILE__, __LINE__, __func__, "CryptSetKeyParam error\n");
            Release();
        }
    }
    ~CipherContext() { Release(); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;

    EVP_CIPHER_CTX* Get() const { return m_context; }
    static unsigned LastError() { return static_cast<unsigned>(ERR_get_error()); }

private:
    void Release()
    {
        EVP_CIPHER_CTX_free(m_context); // frees null too; wipes the key schedule
        m_context = nullptr;
    }
    EVP_CIPHER_CTX* m_context = nullptr;
};

size_t PaddedLength(size_t length) { return (length / MCrypt::kAESBlockLength + 1) * MCrypt::kAESBlockLength; }

} // namespace

namespace MCrypt {

bool StartCryptoLibrary() noexcept
{
    CryptoLibrary& library = Library();
    if (const int state = library.state.load(std::memory_order_acquire))
        return state > 0;
    std::lock_guard lock(library.mutex);
    if (const int state = library.state.load(std::memory_order_relaxed))
        return state > 0;
    // The digests and ciphers, and the configuration file, as libcurl starts the library: the
    // HTTP module, which starts it again later, then finds it as it would have made it.
    const uint64_t options = OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG;
    bool started = OPENSSL_init_crypto(options, nullptr) == 1;
    // Nothing more is asked of a library whose start failed: its locks may not be there.
    if (started) {
        library.md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
        library.aes256cbc = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        started = library.md5 && library.aes256cbc;
        ERR_clear_error();
    }
    // What fails a start is memory: the library is part of the system, with both algorithms.
    library.failure = started ? "" : "not enough memory";
    library.state.store(started ? 1 : -1, std::memory_order_release);
    return started;
}

const char* CryptoLibraryFailure() noexcept { return Library().failure; }

size_t ArchDependEncryptAES256(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                               size_t destinationCapacity, std::string_view keyText)
{
    const AES256Key key(keyText);
    const CipherContext context(key, true);
    if (!context.Get())
        return 0;
    std::memset(destination, 0, destinationCapacity);
    // EVP counts in int; a save record is far below that, anything else is refused.
    if (destinationCapacity < PaddedLength(sourceLength) || sourceLength > size_t(INT32_MAX) - kAESBlockLength) {
        DebugLog(0, __FILE__, __LINE__, __func__, "CryptEncrypt error: %d\n", 234); // more data than room
        return 0;
    }
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptUpdate(context.Get(), destination, &written, source, static_cast<int>(sourceLength)) != 1 ||
        EVP_EncryptFinal_ex(context.Get(), destination + written, &finalWritten) != 1) {
        DebugLog(0, __FILE__, __LINE__, __func__, "CryptEncrypt error: %d\n",
                 static_cast<int>(CipherContext::LastError()));
        OPENSSL_cleanse(destination, destinationCapacity);
        return 0;
    }
    return static_cast<size_t>(written) + static_cast<size_t>(finalWritten);
}

size_t ArchDependDecryptAES256(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                               size_t destinationCapacity, std::string_view keyText)
{
    if (sourceLength == 0 || sourceLength % kAESBlockLength != 0 || destinationCapacity < sourceLength ||
        sourceLength > size_t(INT32_MAX) - kAESBlockLength) {
        std::memset(destination, 0, destinationCapacity);
        DebugLog(0, __FILE__, __LINE__, __func__, "CryptDecrypt error\n");
        return 0;
    }
    if (destination != source)
        std::memmove(destination, source, sourceLength);
    std::memset(destination + sourceLength, 0, destinationCapacity - sourceLength);
    return DecryptSaveBufferInPlace(destination, sourceLength, keyText);
}

void MD5Digest(const uint8_t* bytes, size_t length, uint8_t digest[16])
{
    unsigned int digestLength = 0;
    if (Started()) {
        if (EVP_Digest(bytes, length, digest, &digestLength, Md5(), nullptr) == 1 && digestLength == 16)
            return;
        ERR_clear_error();
    }
    ::MD5Digest(bytes, length, digest);
}

struct MD5Stream::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
    ::MD5Context fallback{}; // used when libcrypto cannot set up a context
};

MD5Stream::MD5Stream() : m_state(std::make_unique<State>())
{
    if (Started()) {
        m_state->context = EVP_MD_CTX_new();
        if (m_state->context && EVP_DigestInit_ex(m_state->context, Md5(), nullptr) == 1)
            return;
        ERR_clear_error();
    }
    EVP_MD_CTX_free(m_state->context);
    m_state->context = nullptr;
    ::MD5Init(m_state->fallback);
}

MD5Stream::~MD5Stream() { EVP_MD_CTX_free(m_state->context); }

void MD5Stream::Update(const uint8_t* bytes, size_t length)
{
    if (!m_state->context)
        ::MD5Update(m_state->fallback, bytes, length);
    else if (!m_state->failed && EVP_DigestUpdate(m_state->context, bytes, length) != 1)
        m_state->failed = true;
}

bool MD5Stream::Final(uint8_t digest[16])
{
    if (!m_state->context) {
        ::MD5Final(m_state->fallback, digest);
        return true;
    }
    unsigned int digestLength = 0;
    if (!m_state->failed && EVP_DigestFinal_ex(m_state->context, digest, &digestLength) == 1 && digestLength == 16)
        return true;
    ERR_clear_error();
    return false;
}

} // namespace MCrypt

std::optional<std::vector<uint8_t>> EncryptSaveBuffer(const uint8_t* bytes, size_t length, std::string_view keyText)
{
    if (length % MCrypt::kAESBlockLength != 0)
        return std::nullopt;
    std::vector<uint8_t> out;
    if (!EncryptSaveRecord(bytes, length, keyText, &out))
        return std::nullopt;
    return out;
}

bool EncryptSaveRecord(const uint8_t* record, size_t length, std::string_view keyText, std::vector<uint8_t>* out)
{
    MSaveRecordEncryption encryption(record, length, keyText, out);
    if (!encryption.Ready())
        return false;
    if (!encryption.EncryptUpTo(encryption.ImageSize())) {
        encryption.Discard();
        return false;
    }
    return true;
}

struct MSaveRecordEncryption::State {
    explicit State(std::string_view keyText) : key(keyText), context(key, true) {}
    AES256Key key;
    CipherContext context;
};

namespace {

void LogEncryptError(unsigned error)
{
    DebugLog(0, __FILE__, __LINE__, __func__, "CryptEncrypt error: %d\n", static_cast<int>(error));
}

} // namespace

MSaveRecordEncryption::MSaveRecordEncryption(const uint8_t* record, size_t length, std::string_view keyText,
                                             std::vector<uint8_t>* out)
    : m_out(out),
      m_length(length)
{
    using MCrypt::kAESBlockLength;
    const bool inPlace = length > 0 && record == out->data();
    // EVP counts in int; a save record is far below that, anything else is refused.
    if (length > size_t(INT32_MAX) - 2 * kAESBlockLength) {
        LogEncryptError(234); // more data than room
        Discard();
        return;
    }
    const size_t padded = (length + kAESBlockLength - 1) / kAESBlockLength * kAESBlockLength;
    out->resize(padded + kAESBlockLength); // keeps the record's bytes when it is in `out`
    m_source = inPlace ? out->data() : record;
    m_state = std::make_unique<State>(keyText);
    if (!m_state->context.Get()) {
        m_state.reset();
        Discard();
        return;
    }
    m_imageSize = out->size();
}

MSaveRecordEncryption::~MSaveRecordEncryption() = default;

bool MSaveRecordEncryption::EncryptUpTo(size_t end)
{
    using MCrypt::kAESBlockLength;
    if (!m_state)
        return false;
    // Whole blocks go straight from the record (in place when it is the output); the last partial
    // block is zero-filled in a block of its own, then the padding block follows.
    const size_t whole = m_length / kAESBlockLength * kAESBlockLength;
    uint8_t* image = m_out->data();
    EVP_CIPHER_CTX* context = m_state->context.Get();
    if (m_encrypted < whole && end > m_encrypted) {
        const size_t stop = std::min(whole, (end + kAESBlockLength - 1) / kAESBlockLength * kAESBlockLength);
        int written = 0;
        if (EVP_EncryptUpdate(context, image + m_encrypted, &written, m_source + m_encrypted,
                              static_cast<int>(stop - m_encrypted)) != 1 ||
            static_cast<size_t>(written) != stop - m_encrypted)
            return Fail();
        m_encrypted = stop;
    }
    if (m_encrypted == whole && end > whole && m_encrypted < m_imageSize) {
        int tailWritten = 0;
        if (m_length > whole) {
            uint8_t tail[kAESBlockLength] = {};
            std::memcpy(tail, m_source + whole, m_length - whole);
            const bool ok = EVP_EncryptUpdate(context, image + whole, &tailWritten, tail, sizeof tail) == 1;
            OPENSSL_cleanse(tail, sizeof tail);
            if (!ok)
                return Fail();
        }
        int finalWritten = 0;
        if (EVP_EncryptFinal_ex(context, image + whole + tailWritten, &finalWritten) != 1 ||
            whole + static_cast<size_t>(tailWritten) + static_cast<size_t>(finalWritten) != m_imageSize)
            return Fail();
        m_encrypted = m_imageSize;
    }
    return true;
}

bool MSaveRecordEncryption::Fail()
{
    LogEncryptError(CipherContext::LastError());
    m_state.reset();
    return false;
}

void MSaveRecordEncryption::Discard()
{
    OPENSSL_cleanse(m_out->data(), m_out->size());
    m_out->clear();
    m_imageSize = 0;
    m_encrypted = 0;
}

std::optional<MDecryptedSaveBuffer> DecryptSaveBuffer(const uint8_t* bytes, size_t length, std::string_view keyText)
{
    if (length % MCrypt::kAESBlockLength != 0)
        return std::nullopt;
    if (length == 0)
        return std::nullopt; // no block: nothing to decrypt (the cipher layer would log it)
    MDecryptedSaveBuffer out;
    out.bytes.assign(bytes, bytes + length);
    out.plainLength = DecryptSaveBufferInPlace(out.bytes.data(), length, keyText);
    if (out.plainLength == 0)
        return std::nullopt;
    return out;
}

size_t DecryptSaveBufferInPlace(uint8_t* bytes, size_t length, std::string_view keyText)
{
    using MCrypt::kAESBlockLength;
    if (length % kAESBlockLength != 0)
        return 0;
    if (length == 0 || length > size_t(INT32_MAX) - kAESBlockLength) {
        DebugLog(0, __FILE__, __LINE__, __func__, "CryptDecrypt error\n");
        return 0;
    }
    const AES256Key key(keyText);
    const CipherContext context(key, false);
    if (!context.Get()) {
        OPENSSL_cleanse(bytes, length);
        return 0;
    }
    // The update step holds back the last block for the padding check and the final step writes
    // its plaintext after the rest, so the ciphertext can be decrypted over itself in one update.
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptUpdate(context.Get(), bytes, &written, bytes, static_cast<int>(length)) != 1 ||
        EVP_DecryptFinal_ex(context.Get(), bytes + written, &finalWritten) != 1) {
        ERR_clear_error();
        OPENSSL_cleanse(bytes, length);
        DebugLog(0, __FILE__, __LINE__, __func__, "CryptDecrypt error\n");
        return 0;
    }
    const size_t plainLength = static_cast<size_t>(written) + static_cast<size_t>(finalWritten);
    std::memset(bytes + plainLength, 0, length - plainLength);
    return plainLength;
}
