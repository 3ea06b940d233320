/*
 * Connects the Qt side to the shared profile format. ProfileToJson and ProfileFromJson convert
 * between ProfileDocument and the format's plain content, SaveProfile hands the JSON to
 * SaveWholeFiles, and LoadProfile reads a regular file up to a size limit before parsing it. Every
 * failure comes back as a message rather than a partial profile.
 */
#include "session/ProfileFile.h"

#include <QJsonParseError>
#include <cstdio>
#include <string_view>

#include "files/RegularFile.h"
#include "serial/Utf8Text.h"
#include "session/WholeFiles.h"

namespace travo {
namespace {

// 1 << 20 is 1,048,576 bytes; a larger file is refused before any parsing.
constexpr qint64 kMaxProfileSize = 1 << 20;

}  // namespace

QByteArray ProfileToJson(const ProfileDocument& profile) {
    return QByteArray::fromStdString(
        ProfileContentToJson({profile.records, profile.tracker, profile.readAt.toStdString()}));
}

ProfileLoad ProfileFromJson(const QByteArray& json) {
    ProfileContentLoad content = ProfileContentFromJson(
        std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
    ProfileLoad load;
    if (content.syntaxError != json::ParseError::NoError) {
        // The reader's own text, in the language of the framework's installed translations.
        QJsonParseError parse;
        // The reader's offset and error code go into a QJsonParseError only to borrow its
        // errorString; the code is cast, so both enums share their values.
        parse.offset = static_cast<int>(content.syntaxOffset);
        parse.error = static_cast<QJsonParseError::ParseError>(content.syntaxError);
        load.error =
            Utf8(ProfileSyntaxErrorText(content.syntaxLine, parse.errorString().toStdString()));
        return load;
    }
    // With no syntax error but no profile, the format's own checks (format, version, records,
    // fields) failed, and content.error names why.
    if (!content.profile) {
        load.error = Utf8(content.error);
        return load;
    }
    load.profile = ProfileDocument{std::move(content.profile->records), content.profile->tracker,
                                   Utf8(content.profile->readAt)};
    return load;
}

bool SaveProfile(const QString& path, const ProfileDocument& profile, QString* error) {
    const auto failure = SaveWholeFiles({{path, ProfileToJson(profile)}});
    if (failure && error) {
        *error =
            QStringLiteral("Erro ao tentar gravar o perfil \"%1\" (%2).").arg(path, failure->cause);
    }
    return !failure;
}

ProfileLoad LoadProfile(const QString& path) {
    ProfileLoad load;
    std::FILE* file = OpenRegularFile(path.toStdString(), FileOpenMode::Read).file;
    if (file == nullptr) {
        load.error = QStringLiteral("Erro ao tentar abrir o perfil \"%1\".").arg(path);
        return load;
    }
    QByteArray json;
    char buffer[65536];
    std::size_t read = 0;
    // The limit is checked before each append, so reading stops once the buffer has passed 1 MiB;
    // it may hold up to one 64 KiB chunk more, which still fails the check below.
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0 &&
           json.size() <= kMaxProfileSize) {
        json.append(buffer, static_cast<qsizetype>(read));
    }
    std::fclose(file);
    if (json.size() > kMaxProfileSize) {
        load.error = QStringLiteral("O arquivo \"%1\" é grande demais para um perfil.").arg(path);
        return load;
    }
    return ProfileFromJson(json);
}

}  // namespace travo
