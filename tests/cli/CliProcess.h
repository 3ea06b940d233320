#pragma once

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace travo::test {

// A program started with `runtimeDir` as its runtime directory, where the tests' emulators map
// their COM numbers: travo-cli finds them there.
inline void StartWithRuntime(QProcess& process, const QString& runtimeDir, const QString& program,
                             const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(5000));
}

}  // namespace travo::test
