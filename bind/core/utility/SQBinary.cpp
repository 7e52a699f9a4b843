#include "bind/core/utility/SQBinary.h"

#include <memory>

#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sqbind/SQBind.h"

using namespace sqobject;

SQBinary::~SQBinary()
{
    if (!m_borrowed)
        return;
    // The cache goes after the machine, so it is there while instances are released.
    if (ResourceManager* cache = ResourceManager::Current())
        cache->ReleaseByPointer(m_data);
}

void SQBinary::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQBinary>(v, "Binary", ConstructorPolicy::NOConstructor)
        .Method("at", &SQBinary::At)
        .Method("size", &SQBinary::GetSize);
}

void SQBinary::PushOwned(HSQUIRRELVM v, std::vector<uint8_t> bytes)
{
    auto binary = std::make_unique<SQBinary>();
    binary->m_owned = std::move(bytes);
    binary->m_data = binary->m_owned.data();
    binary->m_size = static_cast<uint32_t>(binary->m_owned.size());
    PushNew(v, std::move(binary));
}

void SQBinary::PushBytes(HSQUIRRELVM v, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    PushOwned(v, size ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>());
}

void SQBinary::PushBorrowed(HSQUIRRELVM v, uint8_t* data, uint32_t size)
{
    ResourceManager* cache = ResourceManager::Current();
    // Made before the cache's reference is taken, which the binary then gives back when it goes.
    auto binary = std::make_unique<SQBinary>();
    if (!cache || !data || !cache->AddRefByPointer(data)) {
        sq_pushnull(v);
        return;
    }
    binary->m_data = data;
    binary->m_size = size;
    binary->m_borrowed = true;
    PushNew(v, std::move(binary));
}

SQBinary* SQBinary::Get(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQBinary*>(Object::Native(v, idx, ClassTag<SQBinary>::Tag()));
}

int32_t SQBinary::At(int32_t index)
{
    // Unsigned, so a negative index is out of range too.
    if (!m_data || static_cast<uint32_t>(index) >= m_size)
        return 0;
    return m_data[static_cast<uint32_t>(index)];
}
