#include "link/ManLink.h"

namespace rt {

ManLink::ManLink(LinkContext ctx, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)),
      m_connection(
          ConnectionContext{m_ctx.session, m_ctx.codePage, m_ctx.TimerRefresh, m_ctx.setPanelAccepted},
          *this),
      m_handlers(m_ctx, m_connection)
{
}

ManLink::~ManLink() = default;

} // namespace rt
