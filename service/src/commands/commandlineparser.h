#pragma once
#include "hintent/hintent.h"

#include <QHash>
#include <QString>

#include <memory>

class CCommand;
class CPEVRAMetadataInterface;

// Turns the words of a pevra run (after the program name and the runner's
// own switches, joined by single blanks) into one validated CCommand, and
// hands out its command record.
//
// A line begins with "-" or "/" and the command word, or with "appaccount"
// (any case) and the word after it; the rest of the line, trimmed, is the
// parameter text, inner runs of blanks kept as typed. The parser prints
// nothing: the runner tells the user about an invalid command.
class CCommandLineParser
{
public:
    explicit CCommandLineParser(CPEVRAMetadataInterface *metadataInterface);
    ~CCommandLineParser();
    CCommandLineParser(const CCommandLineParser &) = delete;
    CCommandLineParser &operator=(const CCommandLineParser &) = delete;

    // True when a command word was found and its parameters accepted.
    bool parse(const QString &commandLine);
    // The command record of the last accepted command, shared with the
    // caller (it outlives the parser); null when none was accepted.
    HSharedPtr getCommand() const;

private:
    void initCommandTable();
    bool parseSingleCommand(const QString &commandLine);

    CPEVRAMetadataInterface *m_metadataInterface;
    // Created at the first known command word and re-initialised for every
    // later one.
    std::unique_ptr<CCommand> m_command;
    // Upper-cased command word to CommandIndex.
    QHash<QString, int> m_commandTable;
};
