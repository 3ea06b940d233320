#include "app/cli/CliOptions.h"

#include <array>

namespace travo::cli {
namespace {

struct CommandInfo {
    Command command;
    const char* name;
    bool needsPort;
    bool takesFile;  // one positional argument
    QStringList flags;
    const char* help;
};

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
    "  9  não foi possível gravar o arquivo de saída\n");

const std::array<CommandInfo, 8>& Commands() {
    static const std::array<CommandInfo, 8> commands = {{
        {Command::Ports,
         "ports",
         false,
         false,
         {},
         "travo-cli ports\n"
         "  Lista as portas COM com seus dispositivos, com a mesma numeração da janela.\n"},
        {Command::Identify,
         "identify",
         true,
         false,
         {},
         "travo-cli --port COMn identify\n"
         "  Mostra modelo, versão e número serial do rastreador.\n"},
        {Command::Read,
         "read",
         true,
         false,
         {QStringLiteral("-o")},
         "travo-cli --port COMn read [-o perfil.json]\n"
         "  Lê os nove registros de configuração e grava o perfil em perfil.json\n"
         "  (na saída padrão sem -o ou com -o -). Nada é gravado se algum registro não for\n"
         "  lido.\n"},
        {Command::Write,
         "write",
         true,
         true,
         {QStringLiteral("--no-verify"), QStringLiteral("--confirm-apn-mode")},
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
         {},
         "travo-cli --port COMn compare perfil.json\n"
         "  Lê todos os registros e mostra, campo a campo, o que difere do perfil:\n"
         "  campo, valor do perfil, valor do rastreador (separados por tabulação).\n"},
        {Command::Status,
         "status",
         true,
         false,
         {QStringLiteral("--json")},
         "travo-cli --port COMn status [--json]\n"
         "  Mostra um registro de status decodificado, com os títulos da janela Debug.\n"},
        {Command::Monitor,
         "monitor",
         true,
         false,
         {QStringLiteral("--json")},
         "travo-cli --port COMn monitor [--json]\n"
         "  Mostra o status duas vezes por segundo até SIGINT (Ctrl+C) ou SIGTERM, que\n"
         "  encerram com código 0. Com --json, um objeto JSON por linha.\n"},
        {Command::Update,
         "update",
         true,
         true,
         {},
         "travo-cli --port COMn update imagem.bin\n"
         "  Atualiza o firmware com a imagem (feita com travo-image make). O progresso vai\n"
         "  para a saída de erros quando ela é um terminal. Sai com 0 somente com\n"
         "  \"Versão nova OK\". Ctrl+C pede o cancelamento da atualização.\n"},
    }};
    return commands;
}

const CommandInfo* FindCommand(const QString& name) {
    for (const CommandInfo& info : Commands()) {
        if (name == QLatin1String(info.name)) {
            return &info;
        }
    }
    return nullptr;
}

const CommandInfo& InfoOf(Command command) {
    for (const CommandInfo& info : Commands()) {
        if (info.command == command) {
            return info;
        }
    }
    return Commands()[0];
}

}  // namespace

std::optional<int> ParseComNumber(const QString& text) {
    QString digits = text;
    if (digits.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        digits = digits.mid(3);
    }
    bool ok = false;
    const int number = digits.toInt(&ok, 10);
    if (!ok || digits.isEmpty() || !digits.front().isDigit() || number < 1 || number > 255) {
        return std::nullopt;
    }
    return number;
}

QString GeneralHelp() {
    QString text = QStringLiteral(
        "Uso: travo-cli [--port COMn] COMANDO [opções]\n"
        "\n"
        "Configura e diagnostica o rastreador pela porta serial, sem janelas.\n"
        "\n"
        "Comandos:\n");
    for (const CommandInfo& info : Commands()) {
        text += QString::fromUtf8(info.help);
    }
    text += QStringLiteral(
        "\n"
        "A porta: --port COM200 ou --port 200 (veja travo-cli ports).\n"
        "travo-cli COMANDO --help mostra a ajuda de um comando.\n"
        "Mensagens vão para a saída de erros; resultados para a saída padrão.\n\n");
    return text + kExitCodes;
}

QString CommandHelp(Command command) {
    return QStringLiteral("Uso: ") + QString::fromUtf8(InfoOf(command).help) +
           QStringLiteral("\nOpções gerais: --port COMn (ou --port n), --help.\n\n") + kExitCodes;
}

ParsedArguments ParseArguments(const QStringList& arguments) {
    ParsedArguments parsed;
    CliOptions options;
    const CommandInfo* command = nullptr;
    QStringList positional;
    QStringList flags;
    bool help = false;
    bool hasPort = false;
    bool hasOutput = false;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString& argument = arguments[k];
        // Takes the value of "--opt value" or "--opt=value".
        const auto value = [&](const QString& name, QString& into) {
            if (argument.startsWith(name + QLatin1Char('='))) {
                into = argument.mid(name.size() + 1);
                return true;
            }
            if (k + 1 >= arguments.size()) {
                parsed.error = QStringLiteral("A opção %1 precisa de um valor.").arg(name);
                return false;
            }
            into = arguments[++k];
            return true;
        };
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--port") ||
                   argument.startsWith(QLatin1String("--port="))) {
            if (!value(QStringLiteral("--port"), options.port)) {
                return parsed;
            }
            hasPort = true;
        } else if (argument == QLatin1String("-o") || argument.startsWith(QLatin1String("-o="))) {
            if (!value(QStringLiteral("-o"), options.output)) {
                return parsed;
            }
            hasOutput = true;
            flags << QStringLiteral("-o");
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            flags << argument;
        } else if (command == nullptr && argument != QLatin1String("help")) {
            command = FindCommand(argument);
            if (command == nullptr) {
                parsed.error = QStringLiteral("Comando desconhecido: %1.").arg(argument);
                return parsed;
            }
        } else if (command == nullptr) {
            help = true;  // "travo-cli help [COMANDO]"
        } else {
            positional << argument;
        }
    }
    if (help) {
        parsed.help = command != nullptr ? CommandHelp(command->command) : GeneralHelp();
        return parsed;
    }
    if (command == nullptr) {
        parsed.error = QStringLiteral("Falta o comando (travo-cli --help mostra os comandos).");
        return parsed;
    }
    options.command = command->command;
    const QString name = QString::fromLatin1(command->name);
    for (const QString& flag : flags) {
        if (!command->flags.contains(flag)) {
            parsed.error = QStringLiteral("O comando %1 não aceita a opção %2.").arg(name, flag);
            return parsed;
        }
    }
    options.verify = !flags.contains(QStringLiteral("--no-verify"));
    options.confirmApnMode = flags.contains(QStringLiteral("--confirm-apn-mode"));
    options.json = flags.contains(QStringLiteral("--json"));
    if (hasOutput && options.output.isEmpty()) {
        parsed.error = QStringLiteral("A opção -o precisa de um nome de arquivo.");
        return parsed;
    }
    const qsizetype wanted = command->takesFile ? 1 : 0;
    if (positional.size() > wanted) {
        parsed.error = QStringLiteral("Argumento a mais: %1.").arg(positional.value(wanted));
        return parsed;
    }
    if (positional.size() < wanted) {
        parsed.error = QStringLiteral("O comando %1 precisa de um arquivo.").arg(name);
        return parsed;
    }
    options.file = positional.value(0);
    if (command->needsPort && !hasPort) {
        parsed.error = QStringLiteral("O comando %1 precisa de --port COMn.").arg(name);
        return parsed;
    }
    if (hasPort && !ParseComNumber(options.port)) {
        parsed.error = QStringLiteral("Número da porta serial inválido: %1.").arg(options.port);
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

}  // namespace travo::cli
