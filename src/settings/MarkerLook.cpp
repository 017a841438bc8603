/*
 * Moves the four marker values between the session, the SETUP row and the page. fields() points at
 * the session strings in the order shared by kColumns, Defaults and the panel's lists, so Load,
 * Submit and current all work by the same index. Submit writes the session first, then the row,
 * then sends loadCenter and calls the manView callback.
 */
#include "settings/MarkerLook.h"

#include "page/MapPage.h"
#include "page/PageScript.h"
#include "store/Tdmf.h"
#include "util/Guarded.h"
#include "util/Session.h"

namespace rt {

namespace {
const QString kRow = QStringLiteral("모니터설정");
const QString kKeyColumn = QStringLiteral("구분");
const std::array<QString, MarkerLook::Count> kColumns = {QStringLiteral("값1"), QStringLiteral("값2"),
                                                         QStringLiteral("값3"), QStringLiteral("값4")};
} // namespace

const MarkerLook::Values MarkerLook::Defaults = {QStringLiteral("34"), QStringLiteral("blue"),
                                                 QStringLiteral("12"), QStringLiteral("bold")};

MarkerLook::MarkerLook(Session &session, Tdmf &dm, MapPage &page, std::function<void()> manView)
    : m_session(session), m_dm(dm), m_page(page), m_manView(std::move(manView))
{
}

std::array<QString *, MarkerLook::Count> MarkerLook::fields() const
{
    // The method is const, yet the session is held by reference, so the returned pointers can
    // still write to it.
    return {&m_session.ManIconSize, &m_session.ManFontColor, &m_session.ManFontSize,
            &m_session.ManFontWeight};
}

MarkerLook::Values MarkerLook::current() const
{
    const auto f = fields();
    return {*f[0], *f[1], *f[2], *f[3]};
}

void MarkerLook::Load()
{
    const auto values = fields();
    RunGuarded("MarkerLook::Load", [&] {
        SetupTable &t = m_dm.SQLMTSetup();
        if (t.FindKey(kRow)) {
            // Stored values are copied as they are, without checking them against the list items.
            for (int i = 0; i < Count; ++i)
                *values[size_t(i)] = t.FieldByName(kColumns[size_t(i)]);
        } else {
            t.Append();
            t.SetField(kKeyColumn, kRow);
            for (int i = 0; i < Count; ++i)
                t.SetField(kColumns[size_t(i)], Defaults[size_t(i)]);
            t.Post();
            // The session takes the defaults only after Post, so an error while creating the row
            // leaves the session's earlier values.
            for (int i = 0; i < Count; ++i)
                *values[size_t(i)] = Defaults[size_t(i)];
        }
    });
}

bool MarkerLook::Submit(const Values &keys)
{
    return RunGuarded("MarkerLook::Submit", [&] {
        const auto values = fields();
        for (int i = 0; i < Count; ++i)
            *values[size_t(i)] = keys[size_t(i)];
        SetupTable &t = m_dm.SQLMTSetup();
        // A missing row is created here too, so Submit writes even when no row was found.
        if (t.FindKey(kRow))
            t.Edit();
        else
            t.Append();
        t.SetField(kKeyColumn, kRow);
        for (int i = 0; i < Count; ++i)
            t.SetField(kColumns[size_t(i)], *values[size_t(i)]);
        t.Post();
        // The page gets the current view's MAXX and MAXY as text, together with the four session
        // values just set.
        m_page.RunPageScript(PageScript::loadCenter(
            QString::number(m_dm.CurrentView.MAXX), QString::number(m_dm.CurrentView.MAXY),
            m_session.ManIconSize, m_session.ManFontColor, m_session.ManFontSize, m_session.ManFontWeight));
        if (m_manView)
            m_manView();
        // The reconnect timer is left alone: switching it off while the link
        // waits for its next attempt would stop the reconnecting for good.
    });
}

} // namespace rt
