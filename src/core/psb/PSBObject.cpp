#include "src/core/psb/PSBObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/core/psb/PSBFatal.h"
#include "src/core/psb/PSBValidator.h"

namespace {

constexpr uint32_t kHeaderLengthV2 = 40;
constexpr uint32_t kHeaderLengthV3 = 44;
constexpr uint32_t kHeaderLengthV4 = 56;

uint32_t HeaderLengthOf(uint32_t version)
{
    if (version <= 2)
        return kHeaderLengthV2;
    return version == 3 ? kHeaderLengthV3 : kHeaderLengthV4;
}

} // namespace

uint32_t PSBPackedArray::UninitializedAccess()
{
    PSBFatal("psb: internal error: access to uninitialized array structure.\n");
}

uint8_t* PSBObject::AllocateBuffer(size_t size) { return static_cast<uint8_t*>(std::malloc(size ? size : 1)); }

PSBObject::PSBObject(const void* data, size_t size, PSBOwnership mode) : mode_(mode)
{
    if (mode == kPSBCopied) {
        // Never copy what cannot be a document: offsets are 32-bit.
        if (size <= 0xFFFFFFFFu) {
            data_ = AllocateBuffer(size);
            if (size)
                std::memcpy(data_, data, size);
        }
    } else {
        if (mode != kPSBBorrowed && mode != kPSBAdopted)
            mode_ = kPSBBorrowed; // unknown mode: never free
        data_ = static_cast<uint8_t*>(const_cast<void*>(data));
    }
    if (size > 0xFFFFFFFFu) {
        Invalidate("psb: document larger than 4 GiB");
        return;
    }
    if (!data_) {
        Invalidate("psb: document shorter than its header");
        return;
    }
    size_ = static_cast<uint32_t>(size);
    ParseHeader();
    if (!error_.empty())
        return;

    PSBValidator validator(*this);
    if (!validator.Run()) {
        Invalidate(validator.Error());
        return;
    }
    valid_ = true;
}

PSBObject::~PSBObject()
{
    std::free(purgedBuffer_);
    if (mode_ != kPSBBorrowed)
        std::free(data_);
}

std::unique_ptr<PSBObject> PSBObject::Load(const void* data, size_t size, PSBOwnership mode, std::string* error)
{
    auto document = std::make_unique<PSBObject>(data, size, mode);
    if (!document->IsValid()) {
        if (error)
            *error = document->Error();
        return nullptr;
    }
    if (error)
        error->clear();
    return document;
}

void PSBObject::Invalidate(const std::string& reason)
{
    valid_ = false;
    error_ = reason;
    keyNameOffsets_ = trieBase_ = trieCheck_ = trieTerminal_ = PSBPackedArray();
    strings_ = resourceOffsets_ = resourceLengths_ = extraOffsets_ = extraLengths_ = PSBPackedArray();
    keyNames_ = stringData_ = resourceData_ = extraData_ = nullptr;
    keyCount_ = trieNodeCount_ = resourceCount_ = extraCount_ = 0;
}

void PSBObject::ParseHeader()
{
    if (size_ < 8) {
        Invalidate("psb: document shorter than its header");
        return;
    }
    version_ = PSBReadU16(data_ + 4);
    flags_ = version_ <= 2 ? 2 : PSBReadU16(data_ + 6);
    headerLength_ = HeaderLengthOf(version_);
    if (size_ < headerLength_) {
        Invalidate("psb: document shorter than its header");
        return;
    }
    header_.reset(new uint8_t[headerLength_]);
    std::memcpy(header_.get(), data_, headerLength_);
    if (std::memcmp(data_, "PSB\0", 4) != 0) {
        Invalidate("psb: not a PSB document (bad magic)");
        return;
    }

    const uint8_t* h = data_;
    keyNameOffsetsOffset_ = PSBReadU32(h + 8);
    keyNamesOffset_ = PSBReadU32(h + 12);
    stringOffsetsOffset_ = PSBReadU32(h + 16);
    stringDataOffset_ = PSBReadU32(h + 20);
    resourceOffsetsOffset_ = PSBReadU32(h + 24);
    resourceLengthsOffset_ = PSBReadU32(h + 28);
    resourceDataOffset_ = PSBReadU32(h + 32);
    rootOffset_ = PSBReadU32(h + 36);
    if (version_ >= 4) {
        extraOffsetsOffset_ = PSBReadU32(h + 44);
        extraLengthsOffset_ = PSBReadU32(h + 48);
        extraDataOffset_ = PSBReadU32(h + 52);
    }
    if (resourceDataOffset_ > size_) {
        Invalidate("psb: resource data offset beyond the document");
        return;
    }
    resourceDataSize_ = size_ - resourceDataOffset_;
}

// Decodes every table against the current data_ (the validator has checked
// the headers before the document is marked valid; Purge calls it again).
void PSBObject::PointSections()
{
    if (version_ == 1) {
        keyNameOffsets_ = PSBPackedArray(data_ + keyNameOffsetsOffset_);
        keyNames_ = data_ + keyNamesOffset_;
        keyCount_ = keyNameOffsets_.count;
    } else {
        trieBase_ = PSBPackedArray(data_ + keyNamesOffset_);
        trieCheck_ = PSBPackedArray(data_ + keyNamesOffset_ + trieBase_.encodedSize);
        trieTerminal_ = PSBPackedArray(data_ + keyNamesOffset_ + trieBase_.encodedSize + trieCheck_.encodedSize);
        trieNodeCount_ = trieBase_.count < trieCheck_.count ? trieBase_.count : trieCheck_.count;
        keyCount_ = trieTerminal_.count;
    }
    strings_ = PSBPackedArray(data_ + stringOffsetsOffset_);
    stringData_ = data_ + stringDataOffset_;
    resourceOffsets_ = PSBPackedArray(data_ + resourceOffsetsOffset_);
    resourceLengths_ = PSBPackedArray(data_ + resourceLengthsOffset_);
    resourceCount_ = resourceOffsets_.count < resourceLengths_.count ? resourceOffsets_.count : resourceLengths_.count;
    if (mode_ != kPSBPurged)
        resourceData_ = data_ + resourceDataOffset_;
    if (version_ >= 4) {
        extraOffsets_ = PSBPackedArray(data_ + extraOffsetsOffset_);
        extraLengths_ = PSBPackedArray(data_ + extraLengthsOffset_);
        extraCount_ = extraOffsets_.count < extraLengths_.count ? extraOffsets_.count : extraLengths_.count;
        extraData_ = data_ + extraDataOffset_;
    }
}

uint32_t PSBObject::HeaderChecksum(const uint8_t* header, uint32_t version)
{
    constexpr uint32_t kMod = 65521;
    uint32_t a = 1, b = 0;
    auto feed = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            a = (a + header[i]) % kMod;
            b = (b + a) % kMod;
        }
    };
    feed(8, 40);
    if (version >= 4)
        feed(44, 56);
    return b << 16 | a;
}

uint32_t PSBObject::StoredChecksum() const { return version_ >= 3 && header_ ? PSBReadU32(header_.get() + 40) : 0; }

uint32_t PSBObject::ComputedChecksum() const
{
    return version_ >= 3 && header_ ? HeaderChecksum(header_.get(), version_) : 0;
}

const uint8_t* PSBObject::ResourceData(uint32_t index) const
{
    if (!resourceData_ || index >= resourceCount_)
        return nullptr;
    return resourceData_ + resourceOffsets_.Get(index);
}

uint32_t PSBObject::ResourceSize(uint32_t index) const
{
    return index < resourceCount_ ? resourceLengths_.Get(index) : 0;
}

const uint8_t* PSBObject::ExtraResourceData(uint32_t index) const
{
    if (!extraData_ || index >= extraCount_)
        return nullptr;
    return extraData_ + extraOffsets_.Get(index);
}

uint32_t PSBObject::ExtraResourceSize(uint32_t index) const
{
    return index < extraCount_ ? extraLengths_.Get(index) : 0;
}

bool PSBObject::FindKeyIndex(const char* text, uint32_t* index) const
{
    if (!valid_ || !text)
        return false;
    return version_ == 1 ? FindKeyIndexV1(text, index) : FindKeyIndexTrie(text, index);
}

bool PSBObject::FindKeyIndexV1(const char* text, uint32_t* index) const
{
    uint32_t lo = 0, hi = keyNameOffsets_.count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const int order = std::strcmp(text, reinterpret_cast<const char*>(keyNames_ + keyNameOffsets_.Get(mid)));
        if (order == 0) {
            *index = mid;
            return true;
        }
        if (order < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return false;
}

bool PSBObject::FindKeyIndexTrie(const char* text, uint32_t* index) const
{
    if (trieNodeCount_ == 0)
        return false;
    const auto* key = reinterpret_cast<const uint8_t*>(text);
    uint32_t parent = 0;
    uint32_t node = trieBase_.Get(0) + key[0];
    for (size_t i = 0;; ++i) {
        // Unsigned arithmetic: a damaged base value wraps and fails this test.
        if (node >= trieNodeCount_ || trieCheck_.Get(node) != parent)
            return false;
        if (key[i] == 0) {
            *index = trieBase_.Get(node);
            return true;
        }
        parent = node;
        node = trieBase_.Get(node) + key[i + 1];
    }
}

std::string PSBObject::KeyName(uint32_t index) const
{
    if (index >= keyCount_)
        return std::string();
    if (version_ == 1)
        return reinterpret_cast<const char*>(keyNames_ + keyNameOffsets_.Get(index));

    // Walk from the name's last byte up to the root; the validator has checked
    // the terminal table, and every step here is bounded so that a damaged trie
    // yields a wrong name at worst, never a loop or a read outside the arrays.
    std::string reversed;
    const uint32_t terminal = trieTerminal_.Get(index);
    if (terminal >= trieNodeCount_)
        return reversed;
    uint32_t n = trieCheck_.Get(terminal);
    for (uint32_t steps = 0; n != 0 && n < trieNodeCount_ && steps < trieNodeCount_; ++steps) {
        const uint32_t parent = trieCheck_.Get(n);
        if (parent >= trieNodeCount_)
            break;
        reversed.push_back(static_cast<char>(n - trieBase_.Get(parent)));
        n = parent;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

bool PSBObject::FindMember(uint32_t position, uint32_t keyIndex, uint32_t* memberPosition) const
{
    const uint8_t* p = data_ + position;
    if (version_ == 1) {
        const PSBPackedArray offsets(p + 1);
        const uint32_t base = position + 1 + offsets.encodedSize;
        uint32_t lo = 0, hi = offsets.count;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            const uint32_t entry = base + offsets.Get(mid);
            const uint32_t found = PSBDecodeKeyIndex(data_ + entry);
            if (found == keyIndex) {
                *memberPosition = entry + PSBScalarSize(data_[entry]);
                return true;
            }
            if (found < keyIndex)
                lo = mid + 1;
            else
                hi = mid;
        }
        return false;
    }
    const PSBPackedArray keys(p + 1);
    const PSBPackedArray offsets(p + 1 + keys.encodedSize);
    uint32_t lo = 0, hi = keys.count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const uint32_t found = keys.Get(mid);
        if (found == keyIndex) {
            *memberPosition = position + 1 + keys.encodedSize + offsets.encodedSize + offsets.Get(mid);
            return true;
        }
        if (found < keyIndex)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

void PSBObject::Purge()
{
    if (mode_ == kPSBPurged || !valid_)
        return;
    if (mode_ == kPSBBorrowed) {
        std::fputs("this psb object can't purge.", stdout);
        std::fflush(stdout);
        return;
    }
    // The purged copy ends where the resource data starts; refuse when any
    // value, table or text would be cut off (possible only in documents laid out
    // by other writers, never in our own).
    if (bodyEnd_ > resourceDataOffset_)
        return;
    if (hasTexts_) {
        const void* lastZero = memrchr(data_, 0, resourceDataOffset_);
        if (!lastZero || lastTextStart_ > static_cast<uint32_t>(static_cast<const uint8_t*>(lastZero) - data_))
            return;
    }
    uint8_t* purged = AllocateBuffer(resourceDataOffset_);
    std::memcpy(purged, data_, resourceDataOffset_);
    purgedBuffer_ = data_;
    resourceData_ = data_ + resourceDataOffset_;
    data_ = purged;
    mode_ = kPSBPurged;
    PointSections();
}

void PSBObject::ReleaseResources()
{
    if (mode_ != kPSBPurged || !purgedBuffer_)
        return;
    std::free(purgedBuffer_);
    purgedBuffer_ = nullptr;
    resourceData_ = nullptr;
}
