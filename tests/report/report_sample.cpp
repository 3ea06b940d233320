// Writes the report of a fixed check: report_sample out.pdf (then pdftoppm for a PNG).
#include <QGuiApplication>
#include <cstdio>

#include "ReportFixture.h"
#include "report/InstallReportPdf.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: report_sample out.pdf\n");
        return 1;
    }
    QString error;
    if (!travo::SaveInstallReport(QString::fromLocal8Bit(argv[1]), travo::test::SampleReport(),
                                  &error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
