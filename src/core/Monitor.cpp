/*
 * Builds the monitor's parts in member order and hands them to MainSequence. The sequence reaches
 * the window and the map page only through two relays, whose targets Attach sets and an
 * Attachment's end clears; with no target, each relay call is dropped and ReadPageCentre returns
 * nothing. The awareness is given lambdas that call into m_sequence, which is built after it, so
 * they must not run until construction is done. The alarm mute starts from the ini file, muted by
 * default when there is no sound card, and SetAlarmMuted writes it back.
 */
#include "core/Monitor.h"

#include "history/History.h"
#include "link/ManLink.h"
#include "store/Tdmf.h"
#include "util/SiteSettings.h"

namespace rt {

namespace {
bool AlarmMutedAtStart(const MonitorContext &ctx)
{
    // Without a sound device the alarms start muted, until the user says
    // otherwise in the settings panel.
    return ReadAlarmMuted(ctx.dm.iniPath(), !HasSoundCard(ctx.soundCards));
}
} // namespace

// The awareness's log, dropLink and feedDelayed lambdas reach m_sequence, which is the last member
// to be built.
Monitor::Monitor(MonitorContext ctx)
    : m_ctx(std::move(ctx)), m_buttons(m_session, m_ctx.dm, m_page, m_ctx.messages), m_board(m_ctx.clock),
      m_awareness(OperatorAwareness::Context{
          .session = m_session,
          .site = m_ctx.site,
          .clock = m_ctx.clock,
          .board = m_board,
          .riders = m_grid,
          .notifier = m_ctx.notifier,
          .log = [this](const QString &text) { m_sequence.log().WriteLog(text); },
          .dropLink = [this] { m_sequence.link().DropSilentLink(); },
          .sound = m_ctx.sound,
          .alarmMuted = AlarmMutedAtStart(m_ctx),
          .feedDelayed =
              [this](bool silent) {
                  m_sequence.history().event(silent ? LinkEvent::FeedSilent : LinkEvent::FeedBack,
                                             m_ctx.clock.epochMs());
              },
      }),
      m_sequence(
          MainSequence::Context{m_ctx, m_page, m_grid, m_board, m_view, m_session, &m_awareness, m_ctx.hooks})
{
    m_grid.SetBoard(&m_board, m_ctx.site.staleAfterSeconds);
    // The settle time is widened before being multiplied, so it is held in 64-bit milliseconds:
    // for example, 90 seconds becomes 90000.
    m_grid.SetShop(m_ctx.site.metresPerUnit, m_ctx.site.zoneMetres,
                   qint64(m_ctx.site.zoneSettleSeconds) * 1000);
}

// The sequence's own destructor calls EndInput again, which only stops stopped timers and resets
// empty pointers.
Monitor::~Monitor() { m_sequence.EndInput(); }

// The relays hold one target each, so a second Attach replaces the first one, and the end of
// either Attachment then clears both.
Monitor::Attachment Monitor::Attach(MainView &view, MapPage &page)
{
    m_view.to = &view;
    m_page.to = &page;
    return Attachment(*this);
}

void Monitor::detach()
{
    m_view.to = nullptr;
    m_page.to = nullptr;
}

// The moved-from attachment keeps no monitor, so its destruction detaches nothing.
Monitor::Attachment::Attachment(Attachment &&other) noexcept
    : m_monitor(std::exchange(other.m_monitor, nullptr))
{
}

Monitor::Attachment &Monitor::Attachment::operator=(Attachment &&other) noexcept
{
    // Assignment detaches the monitor this attachment held before taking over the other's;
    // assigning to itself changes nothing.
    if (this != &other) {
        if (m_monitor)
            m_monitor->detach();
        m_monitor = std::exchange(other.m_monitor, nullptr);
    }
    return *this;
}

Monitor::Attachment::~Attachment()
{
    if (m_monitor)
        m_monitor->detach();
}

void Monitor::SetAlarmMuted(bool muted)
{
    m_awareness.shopAlarms().SetMuted(muted);
    // The new mute takes effect even if saving it fails; the failure is only logged.
    if (!WriteAlarmMuted(m_ctx.dm.iniPath(), muted))
        m_sequence.log().WriteLog(QStringLiteral("RIDERTRAK.INI: 경보음 설정을 저장하지 못했습니다."));
}

void Monitor::PageRelay::RunPageScript(const QString &statement)
{
    if (to)
        to->RunPageScript(statement);
}

std::optional<PageCentre> Monitor::PageRelay::ReadPageCentre()
{
    return to ? to->ReadPageCentre() : std::nullopt;
}

void Monitor::PageRelay::FocusMap()
{
    if (to)
        to->FocusMap();
}

void Monitor::PageRelay::HasFunction(const QString &name, std::function<void(bool)> answer)
{
    if (to)
        to->HasFunction(name, std::move(answer));
}

void Monitor::PageRelay::MoveRider(const QString &phone, const QString &statement)
{
    if (to)
        to->MoveRider(phone, statement);
}

void Monitor::ViewRelay::SetCaption(const QString &caption)
{
    if (to)
        to->SetCaption(caption);
}

void Monitor::ViewRelay::ClearDetails()
{
    if (to)
        to->ClearDetails();
}

void Monitor::ViewRelay::LoadMarkerLook()
{
    if (to)
        to->LoadMarkerLook();
}

void Monitor::ViewRelay::SetUpMapHidden()
{
    if (to)
        to->SetUpMapHidden();
}

void Monitor::ViewRelay::ShowSignIn(const SignInContext &context)
{
    if (to)
        to->ShowSignIn(context);
}

void Monitor::ViewRelay::ShowAndNavigate(const QString &url)
{
    if (to)
        to->ShowAndNavigate(url);
}

void Monitor::ViewRelay::ShowProgress()
{
    if (to)
        to->ShowProgress();
}

void Monitor::ViewRelay::SetProgress(int maximum, int value)
{
    if (to)
        to->SetProgress(maximum, value);
}

void Monitor::ViewRelay::SetStaffCount()
{
    if (to)
        to->SetStaffCount();
}

void Monitor::ViewRelay::CloseWindow()
{
    if (to)
        to->CloseWindow();
}

} // namespace rt
