#include "app/QtMessageSink.h"
#include "app/Tmainf.h"
#include "store/Tdmf.h"
#include "util/Clock.h"
#include "util/SiteSettings.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The embedded browser shares its rendering context with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString folder = QCoreApplication::applicationDirPath();
    const rt::SiteSettings site = rt::SiteSettings::load(folder);
    rt::QtMessageSink messages;
    // The data module lives longer than the window: it writes the tables and
    // the map views after the window has gone.
    rt::Tdmf dm(folder, messages);
    int rc = 0;
    {
        rt::Tmainf window({dm, messages, site, rt::systemClock(), folder,
                           QCoreApplication::applicationFilePath()});
        window.showMaximized();
        rc = app.exec();
    }
    return rc;
}
