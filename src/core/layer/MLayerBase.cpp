#include "src/core/layer/MLayerBase.h"

#include "src/core/layer/LayerManager.h"

MLayerBase::MLayerBase()
    : m_childSet(new MParallelTaskSet(false)),
      m_animSet(new MParallelTaskSet(false)),
      m_baseClip(new MClip()),
      m_locator(new M2DCameraLocator())
{
    m_baseClip->Append(m_locator);
    AppendChild(m_childSet);
    AppendChild(m_animSet);
    AppendChild(m_baseClip);
}

MLayerBase::~MLayerBase()
{
    if (m_manager) m_manager->Remove(this);
}

void MLayerBase::SetPriority(float priority)
{
    m_priority = priority;
    if (m_manager) m_manager->MarkNeedSort();
}
