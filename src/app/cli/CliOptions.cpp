/*
 * Turns travo-cli's argument list into CliOptions, help text or an error message, driven by one
 * table that gives each command its flags, valued options, port needs and help. ParseArguments
 * walks the arguments once, sorting out help, options, the command and positionals. It then checks
 * each option against the chosen command, refuses repeated valued options, converts the values,
 * and gathers the ports last. Alongside it, job outcomes map to exit codes, two exit codes are
 * ranked, options become a job request, and a station's port numbers are listed.
 */
#include "app/cli/CliOptions.h"

#include "app/cli/CliText.h"
#include "app/cli/LocalClock.h"
#include "jobs/JobHistory.h"
#include "jobs/JobText.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <vector>

namespace travo::cli {
namespace {

// One row of the command table; the fields come in the order the brace initialisers in Commands
// use, and takesPort, the last, stays true unless a row gives it.
struct CommandInfo {
    Command command;
    const char* name;
    bool needsPort;
    bool takesFile;       // one positional argument
    bool severalPorts;    // runs on many ports at once
    QStringList flags;    // options without a value
    QStringList options;  // options with a value: "--opt value" or "--opt=value"
    QString help;
    bool takesPort = true;  // --port, every command's option but a listing of the history
};

// An option that names a file cannot be given an empty name.
const QStringList kFileOptions = {QStringLiteral("-o"), QStringLiteral("--pdf"),
                                  QStringLiteral("--json")};

// Appended to the end of GeneralHelp and of every CommandHelp.
const QString kExitCodes = QStringLiteral(
    "Códigos de saída:\n"
    "  0  sucesso\n"
    "  1  linha de comando errada\n"
    "  2  porta: não abre, em uso por outro programa, ou desapareceu\n"
    "  3  nenhum rastreador respondeu à identificação (ou modelo não suportado)\n"
    "  4  perfil ou imagem recusados na validação (nada foi enviado)\n"
    "  5  o rastreador recusou algum registro\n"
    "  6  sem resposta, verificação diferente, gravação parcial ou interrompida\n"
    "  7  a atualização de firmware falhou\n"
    "  8  compare: o rastreador difere do perfil\n"
    "  9  não foi possível gravar o arquivo de saída (ou abrir o histórico)\n"
    "  10 a verificação da instalação reprovou ou foi interrompida\n");

// The check command's help, with its default, least and greatest duration and its hold time filled
// in from kInstallLimits as whole seconds (milliseconds divided by 1000, truncated).
QString CheckHelp() {
    return QStringLiteral(
               "travo-cli --port COMn check [--vehicle TEXTO] [--technician NOME] [--pdf ARQUIVO]\n"
               "                            [--json ARQUIVO] [--timeout SEGUNDOS] [--volts 12|24]\n"
               "  Verificação da instalação: acompanha o status do rastreador por até SEGUNDOS\n"
               "  (%1 se omitido; de %2 a %3) e termina assim que todos os itens estiverem\n"
               "  aprovados ao mesmo tempo por %4 s: GPS válido e HDOP, registro GSM e GPRS,\n"
               "  conexão com o servidor, tensão da bateria externa (veículo de 12 V ou 24 V,\n"
               "  --volts, 12 se omitido), nível de sinal, posição sem saltos. Linhas de\n"
               "  andamento vão para a saída de erros; no fim a saída padrão recebe a tabela\n"
               "  (item, valor, limite, resultado, separados por tabulação), o resultado e a\n"
               "  última posição válida. --pdf e --json gravam o relatório (com o veículo, o\n"
               "  técnico e a configuração lida no fim). Sai com 0 somente se todos os itens\n"
               "  forem aprovados e os arquivos gravados; Ctrl+C interrompe a verificação.\n")
        .arg(kInstallLimits.defaultDurationMs / 1000)
        .arg(kInstallLimits.minDurationMs / 1000)
        .arg(kInstallLimits.maxDurationMs / 1000)
        .arg(kInstallLimits.holdMs / 1000);
}

// The history command's help; the list of kinds comes from HistoryKinds, joined by commas, so the
// text follows whatever that list holds.
QString HistoryHelp() {
    return QStringLiteral(
               "travo-cli history [--serial N] [--since DATA] [--kind TIPO] [--json]\n"
               "  Lista o histórico dos trabalhos feitos nos rastreadores (pela janela, pela\n"
               "  Estação e pelo travo-cli), do mais novo ao mais antigo. --serial: só os do\n"
               "  rastreador de número serial N; --since: só os começados a partir de DATA\n"
               "  (AAAA-MM-DD ou AAAA-MM-DDTHH:MM, hora local); --kind: só os de um tipo:\n"
               "  %1.\n"
               "  Num terminal, uma tabela; fora dele ou com --json, um objeto JSON por linha\n"
               "  com todos os campos. O histórico é o arquivo historico.sqlite na pasta de\n"
               "  dados do usuário, ou o que a variável TRAVO_HISTORY_FILE indicar. Com um\n"
               "  servidor da equipe (a variável TRAVO_HISTORY_URL, ou o que a janela Histórico\n"
               "  salvou), envia antes as entradas deste computador que aguardam e lista as do\n"
               "  servidor; a senha vem de PGPASSWORD ou do arquivo pgpass. Exemplo:\n"
               "    travo-cli history --serial 1234567 --since 2026-03-01 --kind update\n")
        .arg(jobs::HistoryKinds().join(QStringLiteral(", ")));
}

// Built once, on first call, as a function-local static. Its order is the order of GeneralHelp's
// command list, and its first row, ports, is InfoOf's fallback. Each row reads command, name,
// needsPort, takesFile, severalPorts, flags, options, help, and for history alone takesPort false.
const std::array<CommandInfo, 10>& Commands() {
    static const std::array<CommandInfo, 10> commands = {{
        {Command::Ports,
         "ports",
         false,
         false,
         false,
         {},
         {},
         "travo-cli ports\n"
         "  Lista as portas COM com seus dispositivos, com a mesma numeração da janela.\n"},
        {Command::Identify,
         "identify",
         true,
         false,
         true,
         {},
         {},
         "travo-cli --port COMn identify\n"
         "  Mostra modelo, versão e número serial do rastreador.\n"},
        {Command::Read,
         "read",
         true,
         false,
         true,
         {},
         {QStringLiteral("-o")},
         "travo-cli --port COMn read [-o perfil.json]\n"
         "  Lê os nove registros de configuração e grava o perfil em perfil.json\n"
         "  (na saída padrão sem -o ou com -o -). Nada é gravado se algum registro não for\n"
         "  lido.\n"},
        {Command::Write,
         "write",
         true,
         true,
         true,
         {QStringLiteral("--no-verify"), QStringLiteral("--confirm-apn-mode")},
         {},
         "travo-cli --port COMn write perfil.json [--no-verify] [--confirm-apn-mode]\n"
         "  Valida todos os registros do perfil (nada é gravado se algum for recusado), grava\n"
         "  cada um e o lê de volta para conferir (--no-verify: sem a leitura). Mostra uma\n"
         "  tabela: registro, resultado. Um perfil que escolhe \"Usar somente a APN\n"
         "  Configurável\" só é gravado com --confirm-apn-mode: se a APN estiver errada o\n"
         "  rastreador não comunica com o sistema.\n"},
        {Command::Compare,
         "compare",
         true,
         true,
         true,
         {},
         {},
         "travo-cli --port COMn compare perfil.json\n"
         "  Lê todos os registros e mostra, campo a campo, o que difere do perfil:\n"
         "  campo, valor do perfil, valor do rastreador (separados por tabulação).\n"},
        {Command::Status,
         "status",
         true,
         false,
         false,
         {QStringLiteral("--json")},
         {},
         "travo-cli --port COMn status [--json]\n"
         "  Mostra um registro de status decodificado, com os títulos da janela Debug.\n"},
        {Command::Monitor,
         "monitor",
         true,
         false,
         false,
         {QStringLiteral("--json")},
         {},
         "travo-cli --port COMn monitor [--json]\n"
         "  Mostra o status duas vezes por segundo até SIGINT (Ctrl+C) ou SIGTERM, que\n"
         "  encerram com código 0. Com --json, um objeto JSON por linha.\n"},
        {Command::Update,
         "update",
         true,
         true,
         true,
         {},
         {QStringLiteral("--baud")},
         "travo-cli --port COMn update imagem.bin [--baud B]\n"
         "  Atualiza o firmware com a imagem (feita com travo-image make). O progresso, com a\n"
         "  taxa da linha em uso, vai para a saída de erros quando ela é um terminal. Sai com 0\n"
         "  somente com \"Versão nova OK\". Ctrl+C pede o cancelamento da atualização.\n"
         "  Aceito o início, propõe ao bootloader uma linha mais rápida, até B bit/s: 115200,\n"
         "  230400, 460800 ou 921600 (921600 se omitido; 115200: sem proposta).\n"},
        {Command::Check,
         "check",
         true,
         false,
         true,
         {},
         {QStringLiteral("--vehicle"), QStringLiteral("--technician"), QStringLiteral("--pdf"),
          QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("--volts")},
         CheckHelp()},
        {Command::History,
         "history",
         false,
         false,
         false,
         {QStringLiteral("--json")},
         {QStringLiteral("--serial"), QStringLiteral("--since"), QStringLiteral("--kind")},
         HistoryHelp(),
         false},
    }};
    return commands;
}

// Exact, case-sensitive match on the name; nullptr when no row matches, which ParseArguments
// reports as an unknown command.
const CommandInfo* FindCommand(const QString& name) {
    for (const CommandInfo& info : Commands()) {
        if (name == QLatin1String(info.name)) {
            return &info;
        }
    }
    return nullptr;
}

// The table row for a command value; a value that no row has gets the first row.
const CommandInfo& InfoOf(Command command) {
    for (const CommandInfo& info : Commands()) {
        if (info.command == command) {
            return info;
        }
    }
    return Commands()[0];
}

// An option as given: "--opt=value", "--opt value" or a flag.
struct GivenOption {
    QString name;
    // Absent for a bare flag, and for a valued option that came last with nothing after it;
    // present but empty for "--opt=".
    std::optional<QString> value;
    bool wantsValue = false;  // took (or needed) the next argument as its value
};

// The port is every command's option; the rest belong to commands.
const QString kPortOption = QStringLiteral("--port");

// Whether "--opt" takes the next argument as its value. Before the command is known, an option
// some command gives a value takes it, unless another command uses it as a flag and the next
// argument is a command or another option ("--json status" stays the status command's flag).
bool TakesValue(const QString& option, const CommandInfo* command, const QString* next) {
    // --port always takes the next argument, so "--port all" or "--port 3" never becomes a command
    // or a positional.
    if (option == kPortOption) {
        return true;
    }
    // Once the command is known, its own row decides, and an option it uses only as a flag takes
    // nothing.
    if (command != nullptr) {
        return command->options.contains(option);
    }
    // Before the command is known, notes whether any command gives the option a value and whether
    // any uses it as a flag.
    bool valued = false;
    bool flag = false;
    for (const CommandInfo& info : Commands()) {
        valued = valued || info.options.contains(option);
        flag = flag || info.flags.contains(option);
    }
    // Only an option that is both looks at the next argument; in this table that is --json, a flag
    // for status, monitor and history and valued for check. "--json status" leaves status as the
    // command, while "--json out.json check" takes out.json. With no next argument the option
    // counts as valued, so its missing value is reported later.
    if (valued && flag && next != nullptr) {
        return FindCommand(*next) == nullptr && *next != QLatin1String("help") &&
               !next->startsWith(QLatin1Char('-'));
    }
    // An option that no command gives a value, including one that no command knows, is read as a
    // flag here; an unknown one is refused once the command is known.
    return valued;
}

// Whole seconds, digits only.
std::optional<int> ParseSeconds(const QString& text) {
    // At most nine digits keeps the number below 2^31, so toInt cannot overflow; signs, spaces and
    // fractions are refused.
    if (text.isEmpty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); })) {
        return std::nullopt;
    }
    return text.toInt();
}

// A serial number as the history keeps it (0 to 4294967295), written as travo-cli shows it:
// the numbers from 2^31 up are shown negative, and are taken so too.
bool IsInteger(const QString& text) {
    // An optional minus and digits only, so "+5", " 5" and "5.0" fail, and ParseArguments then
    // reports them as not integers.
    static const QRegularExpression kInteger(QStringLiteral("^-?[0-9]+$"));
    return kInteger.match(text).hasMatch();
}

std::optional<qint64> ParseSerial(const QString& text) {
    bool ok = false;
    // Text that is not an integer leaves ok false and is refused; toLongLong also leaves ok false
    // when the number overflows 64 bits.
    const qint64 serial = IsInteger(text) ? text.toLongLong(&ok) : 0;
    if (!ok) {
        return std::nullopt;
    }
    // A negative serial folds back into 0..4294967295 by adding 2^32: -1 gives 4294967295 and
    // -2147483648 gives 2147483648. Anything below -2^31 is refused.
    if (serial < 0) {
        return serial >= -(qint64{1} << 31) ? std::optional(serial + (qint64{1} << 32))
                                            : std::nullopt;
    }
    // So 4294967295 passes and 4294967296 does not.
    return serial <= 0xFFFFFFFF ? std::optional(serial) : std::nullopt;
}

// "2026-12-14" (from midnight) or "2026-12-14T08:30", local time: the moment in ms.
std::optional<qint64> ParseSince(const QString& text) {
    // A four-digit year, two-digit month and day, and an optional THH:MM; seconds, a time zone or
    // single digits fail the match.
    static const QRegularExpression kDate(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:T([0-9]{2}):([0-9]{2}))?$"));
    const QRegularExpressionMatch match = kDate.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // Without the time part, captures 4 and 5 are empty, toInt gives 0, and the moment is
    // midnight.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt());
    // The pattern checks only the digit counts, so this is what refuses a date such as 2026-02-30
    // or a time such as 24:00.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return LocalClock().MsOf(date, time);
}

}  // namespace

// With "all" as the first port, these are the numbers of every machine port that is searchable.
// Otherwise each given port is parsed, and 0 stands for one that ParseComNumber cannot read. An
// empty list gives no numbers.
std::vector<int> StationPortNumbers(const QStringList& ports,
                                    const std::vector<ComPortEntry>& machine) {
    std::vector<int> numbers;
    if (ports.value(0) == QLatin1String("all")) {
        for (const ComPortEntry& port : machine) {
            if (port.searchable()) {
                numbers.push_back(port.number);
            }
        }
        return numbers;
    }
    for (const QString& port : ports) {
        numbers.push_back(ParseComNumber(port).value_or(0));
    }
    return numbers;
}

// One exit code for each job outcome; a value outside the listed outcomes falls to Usage.
ExitCode ExitCodeOf(jobs::Outcome outcome) {
    switch (outcome) {
        case jobs::Outcome::Success:
            return ExitCode::Success;
        case jobs::Outcome::Port:
            return ExitCode::Port;
        case jobs::Outcome::NoTracker:
            return ExitCode::NoTracker;
        case jobs::Outcome::Validation:
            return ExitCode::Validation;
        case jobs::Outcome::Rejected:
            return ExitCode::Rejected;
        case jobs::Outcome::NotVerified:
            return ExitCode::NotVerified;
        case jobs::Outcome::UpdateFailed:
            return ExitCode::UpdateFailed;
        case jobs::Outcome::Differs:
            return ExitCode::Differs;
        case jobs::Outcome::OutputFile:
            return ExitCode::OutputFile;
        case jobs::Outcome::CheckFailed:
            return ExitCode::CheckFailed;
    }
    return ExitCode::Usage;
}

// Ranks two exit codes the way their job outcomes rank. Usage has no outcome, so it is settled
// first: paired with Success it stays Usage, and paired with any other code that code is returned,
// e.g. Usage and Rejected give Rejected.
ExitCode WorseExitCode(ExitCode a, ExitCode b) {
    if (a == ExitCode::Usage || b == ExitCode::Usage) {
        const ExitCode other = a == ExitCode::Usage ? b : a;
        return other == ExitCode::Success ? ExitCode::Usage : other;
    }
    // Inverts ExitCodeOf by trying every outcome in turn; a code that no outcome maps to reads as
    // Success.
    const auto outcomeOf = [](ExitCode code) {
        for (const jobs::Outcome outcome :
             {jobs::Outcome::Success, jobs::Outcome::Port, jobs::Outcome::NoTracker,
              jobs::Outcome::Validation, jobs::Outcome::Rejected, jobs::Outcome::NotVerified,
              jobs::Outcome::UpdateFailed, jobs::Outcome::Differs, jobs::Outcome::OutputFile,
              jobs::Outcome::CheckFailed}) {
            if (ExitCodeOf(outcome) == code) {
                return outcome;
            }
        }
        return jobs::Outcome::Success;
    };
    return ExitCodeOf(jobs::WorseOutcome(outcomeOf(a), outcomeOf(b)));
}

// The request is copied from the options and only its kind is set; ports and history get Identify,
// like identify itself.
jobs::JobRequest JobRequestOf(const CliOptions& options) {
    jobs::JobRequest request = options;
    switch (options.command) {
        case Command::Ports:
        case Command::History:
        case Command::Identify:
            request.kind = jobs::JobKind::Identify;
            break;
        case Command::Read:
            request.kind = jobs::JobKind::Read;
            break;
        case Command::Write:
            request.kind = jobs::JobKind::Write;
            break;
        case Command::Compare:
            request.kind = jobs::JobKind::Compare;
            break;
        case Command::Status:
            request.kind = jobs::JobKind::Status;
            break;
        case Command::Monitor:
            request.kind = jobs::JobKind::Monitor;
            break;
        case Command::Update:
            request.kind = jobs::JobKind::Update;
            break;
        case Command::Check:
            request.kind = jobs::JobKind::Check;
            break;
    }
    return request;
}

// The heading, every command's help in table order, the notes on ports and stations, and then the
// exit codes.
QString GeneralHelp() {
    QString text = QStringLiteral(
        "Uso: travo-cli [--port COMn] COMANDO [opções]\n"
        "\n"
        "Configura e diagnostica o rastreador pela porta serial, sem janelas.\n"
        "\n"
        "Comandos:\n");
    for (const CommandInfo& info : Commands()) {
        text += info.help;
    }
    text += QStringLiteral(
        "\n"
        "A porta: --port COM200 ou --port 200 (veja travo-cli ports).\n"
        "Várias portas ao mesmo tempo (identify, read, write, compare, update, check):\n"
        "  --port COM200,COM201, --port repetido, ou --port all (toda porta onde um\n"
        "  rastreador responde). Um terminal mostra uma linha por porta; sem terminal, um\n"
        "  objeto JSON por linha para cada evento. No fim, uma tabela (COM, serial, modelo,\n"
        "  resultado, tempo); o código de saída é 0 só se todos tiveram sucesso, senão o do\n"
        "  pior, nesta ordem: 7, 5, 6, 10, 8, 9, 3, 2, 4. read grava em -o PASTA/ um\n"
        "  perfil por número serial.\n"
        "travo-cli COMANDO --help mostra a ajuda de um comando; travo-cli --version, a versão.\n"
        "Mensagens vão para a saída de erros; resultados para a saída padrão.\n\n");
    return text + kExitCodes;
}

// The general-options line names --port only for commands that take it, so history's help offers
// --help alone.
QString CommandHelp(Command command) {
    const CommandInfo& info = InfoOf(command);
    return QStringLiteral("Uso: ") + info.help +
           (info.takesPort
                ? QStringLiteral("\nOpções gerais: --port COMn (ou --port n), --help.\n\n")
                : QStringLiteral("\nOpções gerais: --help.\n\n")) +
           kExitCodes;
}

// Each path fills exactly one of error, help or options and returns at its first failure, so only
// the first problem found is reported.
ParsedArguments ParseArguments(const QStringList& arguments) {
    ParsedArguments parsed;
    CliOptions options;
    const CommandInfo* command = nullptr;
    QStringList positional;
    std::vector<GivenOption> given;
    bool help = false;
    // A password on the command line is seen by every program that lists processes, and kept
    // in the shell's history: refused before anything else, so no message ever repeats it.
    for (const QString& argument : arguments) {
        // Every argument is checked, so the password is caught even where it would have been
        // another option's value.
        if (argument == QLatin1String("--password") ||
            argument.startsWith(QLatin1String("--password="))) {
            parsed.error = QStringLiteral(
                "A senha do servidor do histórico não é aceita na linha de comando: ela vem de "
                "PGPASSWORD ou do arquivo de senhas do PostgreSQL (pgpass).");
            return parsed;
        }
    }
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString& argument = arguments[k];
        // Help is only noted here, so the remaining arguments are still read and the help can be
        // for the command named.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            // Printed as help is: on standard output, status 0, nothing else done.
            parsed.help = QStringLiteral("travo-cli %1\n").arg(QLatin1String(TRAVO_VERSION));
            return parsed;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            GivenOption option;
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            // Splits at the first '=' when it is not the first character; the value may be empty
            // or hold further '=' signs.
            if (equals > 0) {
                option.name = argument.left(equals);
                option.value = argument.mid(equals + 1);
            } else {
                option.name = argument;
                const QString* next = k + 1 < arguments.size() ? &arguments[k + 1] : nullptr;
                // Without '=', TakesValue decides from the command known so far whether the next
                // argument is the value; ++k then skips that argument.
                if (TakesValue(option.name, command, next)) {
                    option.wantsValue = true;
                    // A valued option with nothing after it keeps wantsValue but no value, and is
                    // reported below.
                    if (next != nullptr) {
                        option.value = *next;
                        ++k;
                    }
                }
            }
            given.push_back(option);
        } else if (command == nullptr && argument != QLatin1String("help")) {
            command = FindCommand(argument);
            if (command == nullptr) {
                parsed.error = QStringLiteral("Comando desconhecido: %1.").arg(argument);
                return parsed;
            }
        } else if (command == nullptr) {
            // So "help read" gives read's help, because read becomes the command on the next
            // argument.
            help = true;  // "travo-cli help [COMANDO]"
        } else {
            positional << argument;
        }
    }
    // Help wins over every later check, so "write --help" needs no file or port. An unknown
    // command or --version met in the loop has already returned.
    if (help) {
        parsed.help = command != nullptr ? CommandHelp(command->command) : GeneralHelp();
        return parsed;
    }
    // Comes before the command check, so a trailing "--port" with nothing after it is reported as
    // missing its value even when no command was given.
    for (const GivenOption& option : given) {
        if (option.wantsValue && !option.value) {
            parsed.error = QStringLiteral("A opção %1 precisa de um valor.").arg(option.name);
            return parsed;
        }
    }
    if (command == nullptr) {
        parsed.error = QStringLiteral("Falta o comando.");
        return parsed;
    }
    options.command = command->command;
    const QString name = QString::fromLatin1(command->name);
    // Each option is checked against the chosen command: --port only when the command takes a
    // port, plus the command's own valued options and flags.
    for (const GivenOption& option : given) {
        const bool valued = (option.name == kPortOption && command->takesPort) ||
                            command->options.contains(option.name);
        if (!valued && !command->flags.contains(option.name)) {
            parsed.error =
                QStringLiteral("O comando %1 não aceita a opção %2.").arg(name, option.name);
            return parsed;
        }
        // Reached when a valued option came last, or when TakesValue, before the command was
        // known, read it as a flag: "--json check" leaves check's --json without a file.
        if (valued && !option.value) {
            parsed.error = QStringLiteral("A opção %1 precisa de um valor.").arg(option.name);
            return parsed;
        }
        // Refuses a flag written as "--flag=x", and one that took the next argument before the
        // command was known, as in "--json out.json status".
        if (!valued && option.value) {
            parsed.error = QStringLiteral("A opção %1 não leva valor.").arg(option.name);
            return parsed;
        }
        // An empty file name comes from "--opt=" or from an empty argument after the option.
        if (valued && kFileOptions.contains(option.name) && option.value->isEmpty()) {
            parsed.error =
                QStringLiteral("A opção %1 precisa de um nome de arquivo.").arg(option.name);
            return parsed;
        }
    }
    // An option with a value says one thing: given twice, which one was meant is unknown.
    // (--port is the exception: every one given is a port of the station.)
    for (auto it = given.begin(); it != given.end(); ++it) {
        // Each valued option is compared only with those before it, so the message names the
        // repeat; a flag given twice passes.
        if (it->value && it->name != kPortOption &&
            std::any_of(given.begin(), it,
                        [&it](const GivenOption& earlier) { return earlier.name == it->name; })) {
            parsed.error = QStringLiteral("A opção %1 foi dada mais de uma vez.").arg(it->name);
            return parsed;
        }
    }
    // The last one given wins; repeated valued options are refused above, so for them it is the
    // only one. Gives nullopt when the option is absent.
    const auto valueOf = [&given](const QString& option) -> std::optional<QString> {
        for (auto it = given.rbegin(); it != given.rend(); ++it) {
            if (it->name == option) {
                return it->value;
            }
        }
        return std::nullopt;
    };
    // Whether the flag appears at all, compared by exact name.
    const auto hasFlag = [&given](const char* flag) {
        return std::any_of(given.begin(), given.end(), [flag](const GivenOption& option) {
            return option.name == QLatin1String(flag);
        });
    };
    options.verify = !hasFlag("--no-verify");
    options.confirmApnMode = hasFlag("--confirm-apn-mode");
    options.output = valueOf(QStringLiteral("-o")).value_or(QString());
    options.vehicle = valueOf(QStringLiteral("--vehicle")).value_or(QString());
    options.technician = valueOf(QStringLiteral("--technician")).value_or(QString());
    options.pdfFile = valueOf(QStringLiteral("--pdf")).value_or(QString());
    // --json is a file name for check and a flag for every other command that accepts it.
    if (command->command == Command::Check) {
        options.jsonFile = valueOf(QStringLiteral("--json")).value_or(QString());
    } else {
        options.json = hasFlag("--json");
    }
    if (const auto timeout = valueOf(QStringLiteral("--timeout"))) {
        const std::optional<int> seconds = ParseSeconds(*timeout);
        // The bounds are kInstallLimits' milliseconds truncated to whole seconds; the message
        // repeats the text as it was given.
        if (!seconds || *seconds < kInstallLimits.minDurationMs / 1000 ||
            *seconds > kInstallLimits.maxDurationMs / 1000) {
            parsed.error = QStringLiteral(
                               "O tempo da verificação (--timeout) deve ser de %1 a %2 segundos, "
                               "não %3.")
                               .arg(kInstallLimits.minDurationMs / 1000)
                               .arg(kInstallLimits.maxDurationMs / 1000)
                               .arg(*timeout);
            return parsed;
        }
        options.timeoutSeconds = *seconds;
    }
    if (const auto volts = valueOf(QStringLiteral("--volts"))) {
        if (*volts == QLatin1String("12")) {
            options.system = VehicleSystem::Volts12;
        } else if (*volts == QLatin1String("24")) {
            options.system = VehicleSystem::Volts24;
        } else {
            parsed.error =
                QStringLiteral("O sistema elétrico do veículo (--volts) é 12 ou 24, não %1.")
                    .arg(*volts);
            return parsed;
        }
    }
    // Only the four rates are accepted, compared as exact text, so "0921600" fails and toUInt then
    // always gets one of the four.
    if (const auto baud = valueOf(QStringLiteral("--baud"))) {
        const QStringList rates = {QStringLiteral("115200"), QStringLiteral("230400"),
                                   QStringLiteral("460800"), QStringLiteral("921600")};
        if (!rates.contains(*baud)) {
            parsed.error = QStringLiteral(
                               "A taxa da linha (--baud) é 115200, 230400, 460800 ou 921600, "
                               "não %1.")
                               .arg(*baud);
            return parsed;
        }
        options.maxBaud = baud->toUInt();
    }
    if (const auto serial = valueOf(QStringLiteral("--serial"))) {
        options.historyFilter.serial = ParseSerial(*serial);
        if (!options.historyFilter.serial) {
            // The message tells a number out of range apart from text that is not an integer at
            // all.
            parsed.error =
                IsInteger(*serial)
                    ? QStringLiteral(
                          "O número serial (--serial) vai de 0 a 4294967295 (ou de "
                          "-2147483648 a -1, como travo-cli mostra os de 2147483648 "
                          "em diante), não %1.")
                          .arg(*serial)
                    : QStringLiteral("O número serial (--serial) é um número inteiro, não %1.")
                          .arg(*serial);
            return parsed;
        }
    }
    if (const auto since = valueOf(QStringLiteral("--since"))) {
        const std::optional<qint64> ms = ParseSince(*since);
        if (!ms) {
            parsed.error = QStringLiteral(
                               "A data (--since) deve ser uma data válida, AAAA-MM-DD ou "
                               "AAAA-MM-DDTHH:MM (hora local), não %1.")
                               .arg(*since);
            return parsed;
        }
        options.historyFilter.sinceMs = *ms;
    }
    if (const auto kind = valueOf(QStringLiteral("--kind"))) {
        // The kind must match one of HistoryKinds exactly; the filter holds it as a one-item list.
        const QStringList kinds = jobs::HistoryKinds();
        if (!kinds.contains(*kind)) {
            parsed.error = QStringLiteral(
                               "Tipo de trabalho desconhecido (--kind): %1. Os tipos "
                               "são: %2.")
                               .arg(*kind, kinds.join(QStringLiteral(", ")));
            return parsed;
        }
        options.historyFilter.kinds = QStringList{*kind};
    }
    // Compared as files, not as names: a link to the PDF is the PDF.
    if (!options.pdfFile.isEmpty() && !options.jsonFile.isEmpty() &&
        jobs::SameFileKey(options.pdfFile) == jobs::SameFileKey(options.jsonFile)) {
        parsed.error = QStringLiteral("--pdf e --json não podem ser o mesmo arquivo: %1.")
                           .arg(options.pdfFile);
        return parsed;
    }
    // Only write, compare and update take a file. An extra positional is named by the first one
    // past those wanted.
    const qsizetype wanted = command->takesFile ? 1 : 0;
    if (positional.size() > wanted) {
        parsed.error = QStringLiteral("Argumento a mais: %1.").arg(positional.value(wanted));
        return parsed;
    }
    if (positional.size() < wanted) {
        parsed.error = QStringLiteral("O comando %1 precisa de um arquivo.").arg(name);
        return parsed;
    }
    // Empty when the command takes no file.
    options.file = positional.value(0);
    // Every --port, each a list separated by commas: the ports of a station.
    QStringList ports;
    std::vector<int> numbers;
    // Every --port left at this point has a value, as checked above.
    for (const GivenOption& option : given) {
        if (option.name != kPortOption) {
            continue;
        }
        for (const QString& part : option.value->split(QLatin1Char(','))) {
            const QString port = part.trimmed();
            // "all" is matched without regard to case and stored as lower-case "all", the form
            // StationPortNumbers looks for as the first port.
            if (port.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
                ports << QStringLiteral("all");
                continue;
            }
            const std::optional<int> number = ParseComNumber(port);
            // When the part that fails is empty, as in "COM1,,COM2", the message shows the whole
            // --port value instead.
            if (!number) {
                parsed.error = QStringLiteral("Número da porta serial inválido: %1.")
                                   .arg(port.isEmpty() ? *option.value : port);
                return parsed;
            }
            // The same port named twice is one port.
            if (std::find(numbers.begin(), numbers.end(), *number) == numbers.end()) {
                numbers.push_back(*number);
                ports << port;
            }
        }
    }
    // Only ports and history need no port.
    if (command->needsPort && ports.isEmpty()) {
        parsed.error = QStringLiteral("O comando %1 precisa de --port COMn.").arg(name);
        return parsed;
    }
    // "all" together with another port, or "all" given twice, is refused.
    if (ports.contains(QLatin1String("all")) && ports.size() > 1) {
        parsed.error = QStringLiteral("--port all já inclui todas as portas; não dê outras.");
        return parsed;
    }
    options.ports = ports;
    // The first port, empty when none was given, used by the one-port commands.
    options.port = ports.value(0);
    // For a run over several ports as IsStation judges it: commands not marked severalPorts
    // (ports, status, monitor) are refused, and read must write into a folder instead of one file
    // or standard output.
    if (IsStation(options)) {
        if (!command->severalPorts) {
            parsed.error = QStringLiteral("O comando %1 trabalha com uma porta só.").arg(name);
            return parsed;
        }
        if (options.command == Command::Read &&
            (options.output.isEmpty() || options.output == QLatin1String("-"))) {
            parsed.error = QStringLiteral(
                "Com várias portas, read precisa de -o PASTA/ (um perfil por número serial).");
            return parsed;
        }
    }
    parsed.options = options;
    return parsed;
}

}  // namespace travo::cli
