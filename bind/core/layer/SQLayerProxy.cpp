/*
 * Builds a layer whose locator ends in an MDrawingProxy of a source layer. The source is held as a
 * script object and read back as a native layer on each use. Create takes an optional owner, then
 * walks folder contents and proxy sources from the source to refuse a loop back to the new proxy.
 * Draw uses a flag to guard against being entered again.
 */
#include "bind/core/layer/SQLayerProxy.h"

#include <memory>
#include <set>
#include <vector>

#include "bind/core/layer/SQLayerFolder.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "src/core/layer/LayerManager.h"
#include "src/core/layer/MDrawingProxy.h"

SQLayerProxy::SQLayerProxy(const sqobject::ObjectInfo& owner, const sqobject::ObjectInfo& source,
                           SQLayerBase* sourceLayer)
    : SQLayerBase(owner),
      m_source(source)
{
    m_proxy = new MDrawingProxy(sourceLayer);
    AppendContent(m_proxy);
}

// The source reference is released in the body, before the base layer is destroyed.
SQLayerProxy::~SQLayerProxy() { m_source.Clear(); }

SQLayerBase* SQLayerProxy::GetSourceLayer() const
{
    // Pushes the held object and reads it as a layer, then pops it, so the stack is left as it
    // was. A missing VM, or an object that is no longer a layer, gives null.
    HSQUIRRELVM v = sqobject::GetVM();
    if (!v)
        return nullptr;
    m_source.Push(v);
    SQLayerBase* layer = GetLayerArgument(v, sq_gettop(v));
    sq_pop(v, 1);
    return layer;
}

bool SQLayerProxy::Draws(const SQLayerBase* from, const SQLayerBase* target)
{
    // A depth-first walk. The seen set stops loops that already exist among folders and proxies,
    // and null entries are skipped: failed casts and sources that have gone.
    std::set<const SQLayerBase*> seen;
    std::vector<const SQLayerBase*> pending{from};
    while (!pending.empty()) {
        const SQLayerBase* layer = pending.back();
        pending.pop_back();
        if (layer == target)
            return true;
        if (!layer || !seen.insert(layer).second)
            continue;
        if (const auto* folder = dynamic_cast<const SQLayerFolder*>(layer)) {
            for (MLayerBase* owned : folder->GetManager()->GetLayers())
                pending.push_back(dynamic_cast<const SQLayerBase*>(owned));
        } else if (const auto* proxy = dynamic_cast<const SQLayerProxy*>(layer)) {
            pending.push_back(proxy->GetSourceLayer());
        }
    }
    return false;
}

SQLayerProxy* SQLayerProxy::Create(HSQUIRRELVM v)
{
    sqobject::ObjectInfo owner;
    SQInteger sourceIndex = 2;
    // The short path takes exactly one script argument that is a layer as the source, with no
    // owner. Otherwise the owner is parsed first, and exactly one layer argument must remain after
    // it.
    if (sq_gettop(v) - 1 != 1 || !GetLayerArgument(v, 2)) {
        SQInteger remaining = 0;
        ParseOwnerArgument(v, owner, remaining, sourceIndex);
        if (remaining != 1 || !GetLayerArgument(v, sourceIndex)) {
            sq_throwerror(v, "invalid argument.");
            return nullptr;
        }
    }
    SQLayerBase* source = GetLayerArgument(v, sourceIndex);
    auto proxy = std::make_unique<SQLayerProxy>(owner, sqobject::ObjectInfo(v, sourceIndex), source);
    // The new proxy is already in its owner's manager: a source that reaches it would draw
    // itself through it without end.
    if (Draws(source, proxy.get())) {
        // The unique_ptr deletes the refused proxy when the function returns.
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    return proxy.release();
}

void SQLayerProxy::Draw(int arg)
{
    // m_drawing is already true only when this proxy is reached again through its own source;
    // returning then stops endless recursion.
    if (m_drawing || !GetSourceLayer())
        return;
    struct Drawing {
        bool& flag;
        explicit Drawing(bool& f) : flag(f) { flag = true; }
        ~Drawing() { flag = false; }
    } drawing(m_drawing);
    SQLayerBase::Draw(arg);
}

void SQLayerProxy::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQLayerProxy, SQLayerBase>(v, "LayerProxy", sqobject::ConstructorPolicy::Factory);
}
