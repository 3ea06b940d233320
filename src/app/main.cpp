#include <QApplication>

#include "platform/PortScan.h"
#include "ui/Application.h"
#include "ui/QtPrompts.h"
#include "ui/uPrincipal.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(travo::kApplicationTitle));

    travo::QtPrompts prompts;
    travo::AppWindows windows = travo::CreateAppWindows(prompts, travo::ListComPorts);
    windows.principal->show();
    return QApplication::exec();
}
