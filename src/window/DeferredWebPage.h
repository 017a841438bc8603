#pragma once

#include "page/MapPage.h"

#include <functional>
#include <memory>

class QWidget;

namespace rt {

class WebMapPage;

// The embedded browser, made when it is first needed rather than with the
// window. Starting the browser engine takes most of a second, which would
// hold back the window and the sign-in; the window makes it while the
// sign-in timer runs, so the map page after the sign-in is not held back.
//
// Until the browser exists the page is simply not there: statements are
// dropped and no centre can be read, as with a browser that has not been
// given a page yet.
class DeferredWebPage : public MapPage {
public:
    explicit DeferredWebPage(QWidget *pnlmap);
    ~DeferredWebPage() override;

    // The browser, made now when it is not there yet.
    WebMapPage &web();
    bool made() const { return m_web != nullptr; }
    // Where the bridge notes a refused map address.
    void setLog(std::function<void(const QString &)> log);

    // The browser set-up steps: fill the map panel hidden (kept for the
    // making when there is no browser yet), and show and load the page.
    void SetUpHidden();
    void ShowAndNavigate(const QString &url);

    void RunPageScript(const QString &statement) override;
    std::optional<PageCentre> ReadPageCentre() override;
    void FocusMap() override;
    void HasFunction(const QString &name, std::function<void(bool)> answer) override;
    void MoveRider(const QString &phone, const QString &statement) override;

private:
    QWidget *m_pnlmap;
    std::unique_ptr<WebMapPage> m_web;
    std::function<void(const QString &)> m_log;
    bool m_setUpHidden = false;
};

} // namespace rt
