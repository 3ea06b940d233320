// Files that belong together (a report's PDF and its JSON) saved while a second Windows process
// (hold_file.exe) holds one of them: each is replaced, or, when one stays held, none is.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "FileHolder.h"
#include "session/WholeFiles.h"

namespace travo {
namespace {

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(WholeFilesWindows, FilesThatBelongTogetherAreAllReplacedOrNone) {
    struct Case {
        const char* name;
        bool shared;  // the holder lets others delete (rename) the file, as a scanner does
        int seconds;
        bool saved;
    };
    const Case cases[] = {
        {"a viewer, 1 s", false, 1, true},
        {"a viewer, 5 s", false, 5, false},
        {"a scanner, 1 s", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("relatorio.pdf"));
        const QString json = dir.filePath(QStringLiteral("relatorio.json"));
        for (const QString& path : {pdf, json}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("antigo");
        }
        std::optional<FileSaveFailure> failure;
        {
            test::FileHolder holder;  // waited for at the end of the block
            ASSERT_TRUE(holder.Start(json.toStdWString(), c.seconds, c.shared));
            failure = SaveWholeFiles({{pdf, "pdf novo"}, {json, "json novo"}});
        }
        if (c.saved) {
            EXPECT_FALSE(failure.has_value()) << failure->cause.toStdString();
            EXPECT_EQ(Contents(pdf), "pdf novo");
            EXPECT_EQ(Contents(json), "json novo");
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->path, json);
            EXPECT_EQ(failure->cause, QStringLiteral("o arquivo está aberto em outro programa"));
            EXPECT_EQ(Contents(pdf), "antigo");
            EXPECT_EQ(Contents(json), "antigo");
        }
    }
}

}  // namespace
}  // namespace travo
