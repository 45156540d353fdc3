#include "commands/commandlineparser.h"

#include "hintent/hintent.h"
#include "logger/log.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "state/command.h"

namespace {

struct CommandWord
{
    const char *word;
    int index;
};

// The command words in the order of their indices; HELP answers to two.
// The app-account commands are reached by "appaccount create" and
// "appaccount delete" as well as by the prefixed words.
constexpr CommandWord kCommandWords[] = {
    {"HELP", HelpCommandIndex},
    {"?", HelpCommandIndex},
    {"STATUS", StatusCommandIndex},
    {"STAGE", StageCommandIndex},
    {"DEPLOY", DeployCommandIndex},
    {"DEPLOYREBOOT", DeployRebootCommandIndex},
    {"SET", SetCommandIndex},
    {"IMPORTCONFIG", ImportConfigCommandIndex},
    {"EXPORTCONFIG", ExportConfigCommandIndex},
    {"REGISTER", RegisterCommandIndex},
    {"DEREGISTER", DeregisterCommandIndex},
    {"CLEARSTAGING", ClearStagingCommandIndex},
    {"ACTIVATE", ActivateCommandIndex},
    {"STOP", StopCommandIndex},
    {"START", StartCommandIndex},
    {"VERSION", VersionCommandIndex},
    {"DEPLOYFINISH", DeployFinishCommandIndex},
    {"VERIFY", VerifyCommandIndex},
    {"ISSELFUPDATE", IsSelfUpdateCommandIndex},
    {"CONFIGURE", ConfigureCommandIndex},
    {"IMPORTKEYS", ImportKeysCommandIndex},
    {"IMPORTCONFIGFROMROVAN", ImportConfigFromRovanCommandIndex},
    {"CLEARZOLCREDS", ClearZolCredsCommandIndex},
    {"ADDCERTIFICATE", AddCertificateCommandIndex},
    {"CLEARCERTIFICATE", ClearCertificateCommandIndex},
    {"DELETE", AppAccountDeleteCommandIndex},
    {"CREATE", AppAccountCreateCommandIndex},
};

const QString &appAccountWord()
{
    static const QString word = QStringLiteral("appaccount");
    return word;
}

bool hasCommandPrefix(const QString &line)
{
    return line.startsWith(QLatin1Char('-')) || line.startsWith(QLatin1Char('/'))
           || line.startsWith(appAccountWord(), Qt::CaseInsensitive);
}

bool failParse()
{
    PEVRA_LOG(CLogger::Info, QStringLiteral("at the end of the parseSingleCommand status is false"));
    return false;
}

} // namespace

CCommandLineParser::CCommandLineParser(CPEVRAMetadataInterface *metadataInterface)
    : m_metadataInterface(metadataInterface)
{
    initCommandTable();
}

CCommandLineParser::~CCommandLineParser()
{
    m_commandTable.clear();
}

void CCommandLineParser::initCommandTable()
{
    m_commandTable.clear();
    for (const CommandWord &entry : kCommandWords)
        m_commandTable.insert(QString::fromLatin1(entry.word), entry.index);
}

bool CCommandLineParser::parse(const QString &commandLine)
{
    // Masking may log on its own (a URL with credentials), so the line is
    // only masked when the entry is written at all.
    const CLogger *logger = CGlobal::globalLogger();
    if (logger && logger->debug())
        PEVRA_LOG(CLogger::Debug,
                  QStringLiteral("Command without EXE name: %1").arg(CCommand::maskForLog(commandLine)));
    if (commandLine.isEmpty()) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("No command provided"));
        return false;
    }
    return parseSingleCommand(commandLine);
}

bool CCommandLineParser::parseSingleCommand(const QString &commandLine)
{
    if (!hasCommandPrefix(commandLine)) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Command %1 is invalid").arg(CCommand::maskForLog(commandLine)));
        return failParse();
    }

    QStringList words = commandLine.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    QString commandWord;
    if (commandLine.startsWith(QLatin1Char('-')) || commandLine.startsWith(QLatin1Char('/'))) {
        commandWord = words.takeFirst().mid(1).trimmed().toUpper();
    } else {
        // "appaccount" and whatever follows it inside its word.
        words.removeFirst();
        if (!words.isEmpty())
            commandWord = words.takeFirst().trimmed().toUpper();
    }
    // The split kept empty words, so this is the rest of the line after the
    // blank that ends the command word.
    const QString parameterText = words.join(QLatin1Char(' ')).trimmed();

    const auto found = m_commandTable.constFind(commandWord);
    if (found == m_commandTable.constEnd()) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Command %1 is invalid").arg(CCommand::maskForLog(commandWord)));
        return failParse();
    }

    if (!m_command)
        m_command.reset(new CCommand(found.value(), commandWord, parameterText, m_metadataInterface));
    else
        m_command->initialize(found.value(), commandWord, parameterText);
    if (m_command->validate())
        return true;
    return failParse();
}

HSharedPtr CCommandLineParser::getCommand() const
{
    if (!m_command)
        return HSharedPtr();
    const HSharedPtr record = m_command->commandRecord();
    if (!record || !record->hasMember(QStringLiteral("command_name")))
        return HSharedPtr();
    return record;
}
