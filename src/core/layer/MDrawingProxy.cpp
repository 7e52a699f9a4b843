#include "src/core/layer/MDrawingProxy.h"

#include <algorithm>
#include <vector>

namespace {
// Every live proxy; there are few, and they are only made, drawn and destroyed on the main
// thread.
std::vector<MDrawingProxy*>& Proxies()
{
    static std::vector<MDrawingProxy*> proxies;
    return proxies;
}
} // namespace

MDrawingProxy::MDrawingProxy(MTask* source) : m_source(source) { Proxies().push_back(this); }

MDrawingProxy::~MDrawingProxy() { std::erase(Proxies(), this); }

void MDrawingProxy::Draw(int arg)
{
    if (m_source && m_source != this && !m_source->hidden && !m_source->IsFinished())
        m_source->Draw(arg);
}

void MDrawingProxy::SourceDestroyed(const MTask* source)
{
    if (!source)
        return;
    for (MDrawingProxy* proxy : Proxies())
        if (proxy->m_source == source)
            proxy->m_source = nullptr;
}
