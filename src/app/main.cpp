#include <QApplication>

#include "platform/PortScan.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/QtPrompts.h"
#include "ui/uPrincipal.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));
    travo::InstallFrameworkTranslations();

    travo::QtPrompts prompts;
    travo::LinkService link;
    travo::AppWindows windows = travo::CreateAppWindows(link, prompts, travo::ListComPorts);
    windows.principal->show();
    return QApplication::exec();
}
