#pragma once

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace travo::test {

// A program started with `runtimeDir` as its runtime directory, where the tests' emulators map
// their COM numbers: travo-cli finds them there. Its history goes into a folder there too,
// never into the history of whoever runs the tests (nor beside the files a test watches).
inline void StartWithRuntime(QProcess& process, const QString& runtimeDir, const QString& program,
                             const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("TRAVO_HISTORY_FILE"),
               runtimeDir + QStringLiteral("/historico/historico.sqlite"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(5000));
}

}  // namespace travo::test
