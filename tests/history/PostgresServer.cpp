#include "PostgresServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>

namespace travo::history::test {

namespace {

// A TCP port nobody listens on now.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
         QString* output, int timeoutMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    if (output != nullptr) {
        *output = QString::fromUtf8(process.readAll());
    }
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The variables of an environment written by `env`, one NAME=value a line.
QHash<QString, QString> ReadEnvironment(const QString& path) {
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return values;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int equals = static_cast<int>(line.indexOf('='));
        if (equals > 0) {
            values.insert(QString::fromUtf8(line.left(equals)),
                          QString::fromUtf8(line.mid(equals + 1)));
        }
    }
    return values;
}

}  // namespace

PostgresServer::PostgresServer() : PostgresServer(Options{}) {}

PostgresServer::PostgresServer(Options options) {
    const QString sharedDir = qEnvironmentVariable("TRAVO_TEST_POSTGRES");
    if (!options.tls && !options.own && !sharedDir.isEmpty() && Attach(sharedDir)) {
        return;
    }
    StartOwn(options);
}

// The run's shared server, when it answers.
bool PostgresServer::Attach(const QString& dir) {
    const QHash<QString, QString> env = ReadEnvironment(dir + QStringLiteral("/env"));
    user_ = env.value(QStringLiteral("PGUSER"));
    password_ = env.value(QStringLiteral("PGPASSWORD"));
    port_ = env.value(QStringLiteral("PGPORT")).toInt();
    bool ok = false;
    if (!user_.isEmpty() && port_ > 0 &&
        Psql(QStringLiteral("postgres"), QStringLiteral("SELECT 1"), &ok) == QLatin1String("1") &&
        ok) {
        shared_ = true;
        return true;
    }
    user_.clear();
    password_.clear();
    port_ = 0;
    return false;
}

void PostgresServer::StartOwn(Options options) {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString dir = dir_.path();
    // As root the server runs as postgres, which must reach the certificates.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
    QStringList arguments = {QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("15")};
    if (options.tls) {
        const QString script = QStringLiteral(
            "set -e; cd \"$1\";"
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=TRAVO test CA'"
            " -keyout ca.key -out ca.crt 2>/dev/null;"
            "openssl req -newkey rsa:2048 -nodes -subj '/CN=localhost'"
            " -keyout server.key -out server.csr 2>/dev/null;"
            "printf 'subjectAltName=DNS:localhost\\n' > san.ext;"
            "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2"
            " -extfile san.ext -out server.crt 2>/dev/null;"
            "chmod 600 server.key; chmod 644 server.crt ca.crt;"
            "if [ \"$(id -u)\" = 0 ]; then chown postgres server.key server.crt; fi");
        QString output;
        if (!Run(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), dir},
                 QProcessEnvironment::systemEnvironment(), &output)) {
            error_ = QStringLiteral("certificates: ") + output;
            return;
        }
        arguments << QStringLiteral("-o") << QStringLiteral("ssl_cert_file=%1/server.crt").arg(dir)
                  << QStringLiteral("-o") << QStringLiteral("ssl_key_file=%1/server.key").arg(dir);
    }
    port_ = FreePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPORT"), QString::number(port_));
    env.insert(QStringLiteral("TRAVO_PG_DIR"), dir);
    arguments << QStringLiteral("sh") << QStringLiteral("-c")
              << QStringLiteral(
                     "env > \"$TRAVO_PG_DIR/env.tmp\" && mv \"$TRAVO_PG_DIR/env.tmp\" "
                     "\"$TRAVO_PG_DIR/env\" && while [ ! -e \"$TRAVO_PG_DIR/stop\" ]; do sleep "
                     "0.1; done");
    virtualenv_ = std::make_unique<QProcess>();
    virtualenv_->setProcessEnvironment(env);
    virtualenv_->setProcessChannelMode(QProcess::MergedChannels);
    virtualenv_->start(QStringLiteral("pg_virtualenv"), arguments);
    const QString envFile = dir + QStringLiteral("/env");
    QDeadlineTimer deadline(90000);
    while (!QFileInfo::exists(envFile)) {
        if (deadline.hasExpired() || virtualenv_->state() == QProcess::NotRunning) {
            virtualenv_->waitForFinished(1000);
            error_ = QStringLiteral("pg_virtualenv did not start a server: ") +
                     QString::fromUtf8(virtualenv_->readAll());
            return;
        }
        virtualenv_->waitForReadyRead(50);
    }
    const QHash<QString, QString> values = ReadEnvironment(envFile);
    user_ = values.value(QStringLiteral("PGUSER"));
    password_ = values.value(QStringLiteral("PGPASSWORD"));
    for (const char* key : {"PG_CLUSTER_CONF_ROOT", "PGSYSCONFDIR"}) {
        if (values.contains(QLatin1String(key))) {
            clusterEnv_.insert(QLatin1String(key), values.value(QLatin1String(key)));
        }
    }
    // pg_createcluster decides "ssl" by itself (Debian's own certificate, when there is one):
    // turned on here, with the certificate given above.
    if (options.tls) {
        bool ok = false;
        const QString output =
            Psql(QStringLiteral("postgres"), QStringLiteral("ALTER SYSTEM SET ssl = on"), &ok);
        const QString reloaded =
            Psql(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()"), &ok);
        QThread::msleep(300);
        if (!ok || Psql(QStringLiteral("postgres"), QStringLiteral("SHOW ssl")) != "on") {
            error_ = QStringLiteral("TLS could not be turned on: ") + output + reloaded;
        }
    }
}

PostgresServer::~PostgresServer() {
    if (!virtualenv_) {
        return;
    }
    QFile stop(dir_.path() + QStringLiteral("/stop"));
    stop.open(QIODevice::WriteOnly);
    stop.close();
    if (!virtualenv_->waitForFinished(60000)) {
        virtualenv_->kill();
        virtualenv_->waitForFinished(5000);
    }
}

QString PostgresServer::caFile() const {
    return dir_.path() + QStringLiteral("/ca.crt");
}

QString PostgresServer::Url(const QString& database, const QString& query) const {
    QString url =
        QStringLiteral("postgresql://%1@localhost:%2/%3").arg(user_).arg(port_).arg(database);
    if (!query.isEmpty()) {
        url += QLatin1Char('?') + query;
    }
    return url;
}

QProcessEnvironment PostgresServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), password_);
    return env;
}

void PostgresServer::ExportPassword() const {
    qputenv("PGPASSWORD", password_.toUtf8());
}

QString PostgresServer::Psql(const QString& database, const QString& sql, bool* ok) const {
    return PsqlAs(user_, password_, database, sql, ok);
}

QString PostgresServer::PsqlAs(const QString& role, const QString& password,
                               const QString& database, const QString& sql, bool* ok) const {
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("PGPASSWORD"), password);
    QString output;
    const bool done =
        Run(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-q"),
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
             QStringLiteral("localhost"), QStringLiteral("-p"), QString::number(port_),
             QStringLiteral("-U"), role, QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
            env, &output);
    if (ok != nullptr) {
        *ok = done;
    }
    return output.trimmed();
}

bool PostgresServer::CreateRole(const QString& role, const QString& password) {
    bool ok = false;
    // Roles are the whole server's: a test beside this one may be making the same one now, and
    // the later of two CREATE ROLEs fails as a duplicate.
    const QString output = Psql(
        QStringLiteral("postgres"),
        QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') THEN "
                       "CREATE ROLE \"%1\" LOGIN PASSWORD '%2'; END IF; EXCEPTION WHEN "
                       "duplicate_object OR unique_violation THEN NULL; END$$")
            .arg(role, password),
        &ok);
    if (!ok) {
        error_ = output;
    }
    return ok;
}

QString PostgresServer::UrlAs(const QString& role, const QString& database) const {
    return QStringLiteral("postgresql://%1@localhost:%2/%3").arg(role).arg(port_).arg(database);
}

bool PostgresServer::CreateDatabase(const QString& name) {
    bool ok = false;
    const QString output =
        Psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name), &ok);
    if (!ok) {
        error_ = output;
    }
    return ok;
}

QString PostgresServer::NewDatabase(const QString& stem) {
    const QString name = QStringLiteral("%1_%2").arg(
        stem, QString::number(QRandomGenerator::system()->generate64() >> 4, 36));
    return CreateDatabase(name) ? name : QString();
}

bool PostgresServer::Cluster(const char* action, const QStringList& extra) {
    if (shared_) {
        error_ = QStringLiteral("the run's shared server is not stopped or started by a test");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : clusterEnv_.keys()) {
        env.insert(key, clusterEnv_.value(key));
    }
    QString output;
    QStringList arguments = {QStringLiteral("15"), QStringLiteral("regress"),
                             QString::fromLatin1(action)};
    arguments << extra;
    if (!Run(QStringLiteral("pg_ctlcluster"), arguments, env, &output)) {
        error_ = output;
        return false;
    }
    return true;
}

bool PostgresServer::Stop() {
    return Cluster("stop", {QStringLiteral("-m"), QStringLiteral("immediate")});
}

bool PostgresServer::Start() {
    return Cluster("start");
}

}  // namespace travo::history::test
