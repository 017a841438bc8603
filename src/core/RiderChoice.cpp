/*
 * Keeps the chosen phone, has RiderTrail draw its trail and the page highlight it through a select
 * script, then emits changed. A blank phone changes nothing and emits no signal.
 */
#include "core/RiderChoice.h"

#include "page/MapPage.h"
#include "page/PageScript.h"
#include "staff/StaffGridModel.h"
#include "trail/RiderTrail.h"

namespace rt {

RiderChoice::RiderChoice(Context ctx, QObject *parent) : QObject(parent), m_ctx(ctx) {}

void RiderChoice::Choose(const QString &phone)
{
    const QString p = phone.trimmed();
    if (p.isEmpty())
        return;
    m_phone = p;
    m_ctx.trail.Show(p);
    m_ctx.page.RunPageScript(PageScript::selectMan(p));
    emit changed(m_phone);
}

void RiderChoice::Clear()
{
    const bool had = !m_phone.isEmpty();
    m_phone.clear();
    m_ctx.trail.Clear();
    // The page is told to clear its highlight only if a rider was chosen, while the signal is sent
    // either way.
    if (had)
        m_ctx.page.RunPageScript(PageScript::selectMan(QString()));
    emit changed(m_phone);
}

bool RiderChoice::Listed() const { return !m_phone.isEmpty() && m_ctx.grid.FindListed(m_phone).has_value(); }

} // namespace rt
