/*
 * Holds a WebMapPage that web() creates on first use. The log and the hidden set-up are stored
 * when they are given and replayed onto the browser when it is made, so they may come before or
 * after it. Only web() and ShowAndNavigate create the browser. Until then every MapPage call does
 * nothing.
 */
#include "window/DeferredWebPage.h"

#include "map/WebMapPage.h"

namespace rt {

DeferredWebPage::DeferredWebPage(QWidget *pnlmap) : m_pnlmap(pnlmap) {}

DeferredWebPage::~DeferredWebPage() = default;

WebMapPage &DeferredWebPage::web()
{
    // The settings given earlier are replayed here, in the same order their own setters use.
    if (!m_web) {
        m_web = std::make_unique<WebMapPage>(m_pnlmap);
        if (m_log)
            m_web->setLog(m_log);
        if (m_setUpHidden)
            m_web->SetUpHidden();
    }
    return *m_web;
}

void DeferredWebPage::setLog(std::function<void(const QString &)> log)
{
    m_log = std::move(log);
    if (m_web)
        m_web->setLog(m_log);
}

void DeferredWebPage::SetUpHidden()
{
    m_setUpHidden = true;
    if (m_web)
        m_web->SetUpHidden();
}

void DeferredWebPage::ShowAndNavigate(const QString &url) { web().ShowAndNavigate(url); }

void DeferredWebPage::RunPageScript(const QString &statement)
{
    if (m_web)
        m_web->RunPageScript(statement);
}

std::optional<PageCentre> DeferredWebPage::ReadPageCentre()
{
    if (!m_web)
        return std::nullopt;
    return m_web->ReadPageCentre();
}

void DeferredWebPage::HasFunction(const QString &name, std::function<void(bool)> answer)
{
    // Without a browser the answer callback is dropped and never called, so a caller must not wait
    // on it.
    if (m_web)
        m_web->HasFunction(name, std::move(answer));
}

void DeferredWebPage::MoveRider(const QString &phone, const QString &statement)
{
    if (m_web)
        m_web->MoveRider(phone, statement);
}

void DeferredWebPage::FocusMap()
{
    if (m_web)
        m_web->FocusMap();
}

} // namespace rt
