/*
 * Each frame runs Main only while the chain is empty, then the active chain and the active
 * children; Draw draws the children before the chain.
 */
#include "src/core/task/MProcess.h"

MProcess::MProcess() = default;

MProcess::~MProcess() = default;

void MProcess::Update()
{
    if (m_chain.IsEmpty())
        Main();
    if (m_chain.IsActive())
        Run(m_chain);
    if (m_children.IsActive())
        Run(m_children);
}

void MProcess::Draw(int arg)
{
    if (!m_children.hidden && !m_children.IsFinished())
        m_children.Draw(arg);
    if (!m_chain.hidden && !m_chain.IsFinished())
        m_chain.Draw(arg);
}
