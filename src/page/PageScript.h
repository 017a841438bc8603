#pragma once

#include <QAnyStringView>
#include <QString>

// The statements of the map page, each text exactly as the page contract
// gives it: the spacing differs between functions and between the two forms
// of setPointCenter. Every argument travels inside a single-quoted string
// literal and is escaped so that the page receives it exactly.
namespace rt::PageScript {

// The content of a JavaScript single-quoted literal holding text.
QString JsLiteral(const QString &text);

QString setMarkerHouse(const QString &x, const QString &y, const QString &memberId, const QString &company);
QString setMarkerMan(const QString &x, const QString &y, const QString &phone, const QString &name);
// The same from the values as the link has them, texts or bytes.
QString setMarkerMan(QAnyStringView x, QAnyStringView y, QAnyStringView phone, QAnyStringView name);
// The same written over into, in its own memory when into alone holds it, so
// that a handler that keeps one text for the statement allocates nothing.
void setMarkerMan(QString &into, QAnyStringView x, QAnyStringView y, QAnyStringView phone,
                  QAnyStringView name);
QString setAllMarkerMan(const QString &xs, const QString &ys, const QString &phones, const QString &names);
// One entry of the "|"-lists of setAllMarkerMan and showReplay. The wire
// keeps a "|" inside quotes, so a name or a phone may hold one; in a list it
// would split the entry and give every later rider another's name. The
// separator in the entry is shown as "¦" instead, in the lists only: the
// statements of one rider (setMarkerMan) carry the text exactly.
QString ListEntry(const QString &text);
// "setPointCenter( 'x', 'y', '' );" used by the link's handlers.
QString setPointCenterSpaced(const QString &x, const QString &y);
// "setPointCenter('x', 'y', '');" used by the map buttons and the grid.
QString setPointCenterCompact(const QString &x, const QString &y);
QString loadCenter(const QString &x, const QString &y, const QString &iconSize, const QString &fontColor,
                   const QString &fontSize, const QString &fontWeight);
QString getPointCenter1();
QString getPointCenter2();
// "if(typeof setTheme==='function')setTheme('night');": the look of the
// page, called only where the page offers the function, so that a page
// without it sees nothing and reports no error.
QString setTheme(const QString &theme);
// "if(typeof panBy==='function')panBy('-100', '0');": moves the map by
// screen pixels (right and down positive), where the page offers it.
QString panBy(int dx, int dy);

// The trail of one rider: the points as one text (TrailText), carried in one
// literal like every other value. The map page comes from the server and an
// older one has no trails, so each statement first asks whether the page
// has the function: such a page then simply draws none.
QString setTrail(const QString &phone, const QString &points);
QString clearTrail();
// The rider of this phone drawn highlighted on the page (an empty phone:
// none), where the page offers it.
QString selectMan(const QString &phone);
// The replay: the riders at one moment of a day, in the lists of
// setAllMarkerMan, drawn in place of the live riders until endReplay.
// Asked for first, like the trail.
QString showReplay(const QString &xs, const QString &ys, const QString &phones, const QString &names);
QString endReplay();
// What the monitor asks to learn whether the page draws trails.
inline constexpr char16_t TrailFunction[] = u"setTrail";

} // namespace rt::PageScript
