/*
 * Builds the tracking link from its context. The context is copied in first, the connection takes
 * its parts plus a hook recording link changes, and the handlers come last over both, so member
 * order matters.
 */
#include "link/ManLink.h"

#include "history/History.h"
#include "util/Clock.h"

namespace rt {

ManLink::ManLink(LinkContext ctx, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)),
      m_connection(ConnectionContext{.session = m_ctx.session,
                                     .codePage = m_ctx.codePage,
                                     .TimerRefresh = m_ctx.TimerRefresh,
                                     .setPanelAccepted = m_ctx.setPanelAccepted,
                                     .linkChanged =
                                         [this](bool up) {
                                             // Without a history, link changes are not recorded
                                             // anywhere.
                                             if (m_ctx.history)
                                                 m_ctx.history->event(up ? LinkEvent::Connected
                                                                         : LinkEvent::Lost,
                                                                      m_ctx.clock.epochMs());
                                         }},
                   *this),
      m_handlers(m_ctx, m_connection)
{
}

ManLink::~ManLink() = default;

} // namespace rt
