#include "map/MapButtons.h"

#include "page/MapPage.h"
#include "page/PageScript.h"
#include "store/Tdmf.h"
#include "util/GlobalModule.h"
#include "util/Guarded.h"
#include "util/MessageSink.h"
#include "util/Session.h"

namespace rt {

MapButtons::MapButtons(Session &session, Tdmf &dm, MapPage &page, MessageSink &messages)
    : m_session(session), m_dm(dm), m_page(page), m_messages(messages)
{
}

void MapButtons::setSaveMode(bool on)
{
    m_saveMode = on;
    if (paintSaveButton)
        paintSaveButton(on);
}

void MapButtons::btnmapsaveClick()
{
    setSaveMode(!m_saveMode);
    m_page.FocusMap();
}

void MapButtons::btnmap1Click(int slot)
{
    // A centre too large to convert saves nothing, and save mode stays on;
    // the map takes the focus back whatever happened.
    RunGuarded("btnmap1Click", [&] {
        if (slot < 1 || slot > 5)
            return;
        MapView &view = m_dm.SavedViews[slot];
        if (!m_saveMode) {
            const QString x = QString::number(view.MAXX);
            const QString y = QString::number(view.MAXY);
            if (TextToInt(x) > 0 && TextToInt(y) > 0)
                m_page.RunPageScript(PageScript::setPointCenterCompact(x, y));
        } else if (const auto centre = m_page.ReadPageCentre()) {
            if (!Trim(centre->x).isEmpty() && !Trim(centre->y).isEmpty()) {
                const int x = int(TextToInt(centre->x));
                const int y = int(TextToInt(centre->y));
                view = {x, y, x, y};
                // On disk before the user is told it is saved; a file that
                // cannot be written is said so (the quit tries again).
                const bool written = m_dm.WriteSavedViews();
                setSaveMode(false);
                if (written)
                    m_messages.show({QStringLiteral("배달관제모니터"), QStringLiteral("저장되었습니다!"),
                                     MessageIcon::None, MessageButtons::Ok});
                else
                    m_messages.show(
                        {QStringLiteral("배달관제모니터"),
                         QStringLiteral("RIDERTRAK.INI에 저장하지 못했습니다. 프로그램 폴더에 쓸 수 "
                                        "있는지 확인하세요."),
                         MessageIcon::Warning, MessageButtons::Ok});
            }
        }
    });
    m_page.FocusMap();
}

void MapButtons::btnxyviewClick()
{
    m_page.RunPageScript(PageScript::getPointCenter1());
    m_page.FocusMap();
}

void MapButtons::AdvSplitter1Click(int pnlmanWidth) { m_session.ManPanelWidth = pnlmanWidth; }

void MapButtons::AdvSplitter1Moved(int pnlmanWidth)
{
    if (pnlmanWidth == m_session.ManPanelWidth)
        return;
    const MapView &v = m_dm.CurrentView;
    if (v.MAXX > 0 && v.MAXY > 0)
        m_page.RunPageScript(PageScript::loadCenter(QString::number(v.MAXX), QString::number(v.MAXY),
                                                    m_session.ManIconSize, m_session.ManFontColor,
                                                    m_session.ManFontSize, m_session.ManFontWeight));
    // The reconnect timer is left alone: switching it off while the link
    // waits for its next attempt would stop the reconnecting for good.
}

} // namespace rt
