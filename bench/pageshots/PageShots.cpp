// Pictures of the reference map page in the real browser engine, for README:
// riders crowding the shop, the rider chosen among badges, and the night
// look with a trail; in the night picture, the contrast of the trail, the
// stop dot, the grid's labels, the scale and the centre cross against the
// ground, each the most contrasting pixel of its mark.
//
//   page_shots OUTPUT_FOLDER      (on a display: xvfb-run -a page_shots docs)

#include "map/WebMapPage.h"
#include "page/PageScript.h"
#include "support/HttpTestServer.h"
#include "support/PageAnswer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
namespace PS = rt::PageScript;
using rt::test::PageAnswer;

namespace {

// Waits while still running the event loop in slices of up to 10 ms, so the page can paint and
// answer posted events during the wait.
void Pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Converts an 8-bit sRGB component to linear light with the sRGB transfer curve: values up to
// 0.04045 scale linearly, the rest follow the 2.4 power curve, so 0 gives 0 and 255 gives 1.
double Channel(int v)
{
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Relative luminance from the linear channels, with green weighted most and blue least.
double Luminance(QRgb c)
{
    return 0.2126 * Channel(qRed(c)) + 0.7152 * Channel(qGreen(c)) + 0.0722 * Channel(qBlue(c));
}

// Contrast ratio in either argument order, from 1 for equal colours up to 21 for black against
// white: (1 + 0.05) / (0 + 0.05).
double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most contrasting pixel against ground within a rectangle: the solid
// colour of a mark drawn there with soft edges.
double MostContrast(const QImage &image, QRect area, QRgb ground)
{
    // Clipping keeps pixel() inside the image when a mark's rectangle reaches past an edge;
    // starting at 1 makes an area with no pixels report the ratio of identical colours.
    area = area.intersected(image.rect());
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, Contrast(image.pixel(x, y), ground));
    return best;
}

// The colour most pixels have.
QRgb Ground(const QImage &image)
{
    // Every third pixel in each direction, about a ninth of them, counted by exact RGB value, so
    // anti-aliased shades count apart from the flat ground colour.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](auto &a, auto &b) { return a.second < b.second; })
        ->first;
}

// One map page in its own sized host widget; load() must succeed before answer(), point() or
// shot() are used.
struct Page {
    QWidget pnlmap;
    std::unique_ptr<rt::WebMapPage> page;

    bool load(const QString &url)
    {
        pnlmap.resize(900, 600);
        pnlmap.show();
        page = std::make_unique<rt::WebMapPage>(&pnlmap);
        bool loaded = false;
        QObject::connect(page->WB1()->page(), &QWebEnginePage::loadFinished, &pnlmap,
                         [&](bool ok) { loaded = ok; });
        page->ShowAndNavigate(url);
        QElapsedTimer t;
        t.start();
        while (!loaded && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!loaded)
            return false;
        // Adds the page's test hooks module, whose readiness flag is polled below; load() is false
        // if the page failed or the flag stays unset.
        page->RunPageScript(u"(function(){var s=document.createElement('script');s.type='module';"
                            "s.src='test/hooks.js';document.head.appendChild(s);})()"_s);
        t.restart();
        // Polls for about 10 s, but each answer may itself wait up to 10 s, so the loop can run
        // longer.
        while (t.elapsed() < 10000)
            if (answer(u"window.__hooksReady===true"_s) == QVariant(true))
                return true;
        return false;
    }

    QVariant answer(const QString &script)
    {
        // Delivers queued calls posted to the page object first, so they reach the page before
        // this script is asked; with no answer within 10 s the result is an empty QVariant.
        QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);
        return PageAnswer(*page->WB1()->page(), script, 10000).value_or(QVariant());
    }

    // Maps a position in map coordinates to a pixel in the view through the page's __point hook; a
    // missing or unparsable answer gives (0, 0).
    QPoint point(int x, int y)
    {
        const QJsonObject p =
            QJsonDocument::fromJson(
                answer(u"JSON.stringify(window.__point(%1,%2))"_s.arg(x).arg(y)).toString().toUtf8())
                .object();
        return QPoint(int(std::lround(p.value(u"x"_s).toDouble())),
                      int(std::lround(p.value(u"y"_s).toDouble())));
    }

    QImage shot(const QString &file)
    {
        // The pause lets tiles and transitions settle; RGB32 gives opaque pixels, so contrast is
        // measured on the colours as shown.
        Pause(1200);
        const QImage image = page->WB1()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(file);
        return image;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The output folder is the first argument, or docs relative to the working folder.
    const QDir out(app.arguments().value(1, u"docs"_s));
    rt::test::HttpTestServer web;
    if (!web.start())
        return 1;
    web.respond = [](const rt::test::HttpRequest &request) {
        // Every request is served from the map folder, by its path without the leading slash.
        return rt::test::fileAnswer(QStringLiteral(RT_WEB_MAP_DIR), request.path().mid(1));
    };
    // A page that will not load ends the whole program; otherwise the map is centred on the shop
    // and the shop's marker placed.
    const auto fresh = [&](Page &p) {
        if (!p.load(web.url(u"/index.html"_s))) {
            std::fprintf(stderr, "page_shots: the reference page did not load\n");
            std::exit(1);
        }
        p.page->RunPageScript(
            PS::loadCenter(u"316885"_s, u"550917"_s, u"28"_s, u"#123"_s, u"9"_s, u"bold"_s));
        p.page->RunPageScript(PS::setMarkerHouse(u"316885"_s, u"550917"_s, u"shop01"_s, u"샘플상사"_s));
    };
    // Riders waiting at the shop, a few on their way, at street level.
    const auto crowd = [](Page &p) {
        QString xs, ys, phones, names;
        // Fourteen riders on a grid four wide, 3 units apart: i = 5 sits at (316888, 550920);
        // phones are padded to four digits, so i = 7 gives 01000000007. Each list ends with a
        // trailing separator.
        for (int i = 0; i < 14; ++i) {
            xs += QString::number(316885 + (i % 4) * 3) + u'|';
            ys += QString::number(550917 + (i / 4) * 3) + u'|';
            phones += u"0100000%1|"_s.arg(i, 4, 10, QChar(u'0'));
            names += u"대기%1|"_s.arg(i + 1);
        }
        const int away[][2] = {
            {317180, 550880}, {316700, 550840}, {317000, 550700}, {316640, 551080}, {317150, 551110}};
        const char16_t *awayNames[] = {u"김민수", u"박지영", u"이서준", u"최유나", u"정하늘"};
        for (int i = 0; i < 5; ++i) {
            xs += QString::number(away[i][0]) + u'|';
            ys += QString::number(away[i][1]) + u'|';
            phones += u"0109000%1|"_s.arg(i, 4, 10, QChar(u'0'));
            names += QString::fromUtf16(awayNames[i]) + u'|';
        }
        p.page->RunPageScript(PS::setAllMarkerMan(xs, ys, phones, names));
    };

    {
        Page p;
        fresh(p);
        crowd(p);
        p.page->RunPageScript(PS::setPointCenterCompact(u"316885"_s, u"550917"_s));
        p.shot(out.filePath(u"map-shop.png"_s));
    }
    {
        Page p;
        fresh(p);
        crowd(p);
        // Zoomed out: everyone at the shop and nearby in badges, one chosen.
        p.page->RunPageScript(PS::panBy(0, 0));
        p.answer(u"window.__view()"_s);
        for (int i = 0; i < 2; ++i)
            p.page->RunPageScript(
                u"document.dispatchEvent(new KeyboardEvent('keydown',{key:'ArrowDown'}))"_s);
        // Asking a trivial question makes the page take the two key events before the pause lets
        // the view settle.
        p.answer(u"0"_s);
        Pause(800);
        p.answer(u"window.__select(5)"_s);
        p.shot(out.filePath(u"map-chosen.png"_s));
    }
    {
        Page p;
        fresh(p);
        crowd(p);
        p.page->RunPageScript(PS::setTheme(u"night"_s));
        const qint64 t0 = 1765000000;
        QString trail;
        const int way[][2] = {
            {317300, 550300}, {317500, 550350}, {317700, 550420}, {317850, 550380}, {318000, 550450}};
        // Five trail points 30 apart in time; only the third gets an extra field, so i = 2 gives
        // "t0+60,317700,550420,240|".
        for (int i = 0; i < 5; ++i)
            trail += u"%1,%2,%3%4|"_s.arg(t0 + i * 30)
                         .arg(way[i][0])
                         .arg(way[i][1])
                         .arg(i == 2 ? u",240"_s : u""_s);
        // The phone is that of waiting rider i = 5 in the crowd.
        p.page->RunPageScript(PS::setTrail(u"01000000005"_s, trail));
        // The centre on open ground, so that the cross is measured alone.
        p.page->RunPageScript(PS::setPointCenterCompact(u"317485"_s, u"550817"_s));
        const QImage image = p.shot(out.filePath(u"map-night.png"_s));
        const QRgb ground = Ground(image);
        // a lies midway between the first two trail points, (317300 + 317500) / 2 = 317400 and
        // (550300 + 550350) / 2 = 550325, so it falls on the trail line; stop is the third point,
        // the one given the extra field.
        const QPoint a = p.point(317400, 550325), stop = p.point(317700, 550420);
        const QPoint middle(image.width() / 2, image.height() / 2);
        // The scale's left edge, its line without its text.
        const QJsonObject scale =
            QJsonDocument::fromJson(
                p.answer(u"JSON.stringify(document.querySelector('.leaflet-control-scale-line')"
                         ".getBoundingClientRect())"_s)
                    .toString()
                    .toUtf8())
                .object();
        // A strip 2 px wide at the scale's left edge, starting 4 px below its top.
        const QRect scaleEdge(int(scale.value(u"left"_s).toDouble()),
                              int(scale.value(u"top"_s).toDouble()) + 4, 2,
                              int(scale.value(u"height"_s).toDouble()) - 4);
        // Masking drops the alpha byte from the printed ground colour; the grid labels are looked
        // for in the top half of the right third of the picture.
        std::printf("RESULT night ground=#%06x trail=%.2f stop=%.2f grid_label=%.2f scale=%.2f cross=%.2f\n",
                    ground & 0xffffff, MostContrast(image, QRect(a - QPoint(2, 2), QSize(5, 5)), ground),
                    MostContrast(image, QRect(stop - QPoint(7, 7), QSize(15, 15)), ground),
                    MostContrast(image,
                                 QRect(image.width() * 2 / 3, 0, image.width() / 3, image.height() / 2),
                                 ground),
                    MostContrast(image, scaleEdge, ground),
                    MostContrast(image, QRect(middle - QPoint(8, 8), QSize(16, 16)), ground));
    }
    return 0;
}
