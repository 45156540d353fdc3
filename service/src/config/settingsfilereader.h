#pragma once
#include "hintent/hintent.h"
#include "state/command.h"

#include <QString>

// Reads a settings file into the parameter list of a SET run: one record
// (parameter_name the upper-cased key, parameter_index its SET key id,
// parameter_value the value as read) per complete entry, in file order.
//
// The form: an entry is a name line "[<KEY>]" followed by a value line.
// Every line is trimmed first; empty lines and lines beginning with "#" or
// "//" are skipped wherever they stand, also between a name and its value.
// A name line whose value never came (another name line or the end of the
// file follows) is dropped without a word, which is how an empty value
// written by the export reads back. Keys are matched without regard to case
// and to blanks just inside the brackets; values keep their case.
//
// The first fault ends the reading with false: the file cannot be read,
// an empty or unknown key, a value without a pending name, or a value the
// SET rules refuse. Each is logged at INFO under the caller's unit, never
// printed; the caller shows its own failure and applies nothing.
//
// The import commands each hold one; the reader keeps no state between
// calls besides its key tables.
class CSettingsFileReader
{
public:
    // logLocation: the unit whose entries the reader writes (a literal that
    // outlives the reader). quiet: whether the SET value rules keep their
    // refusal text off the console.
    CSettingsFileReader(const char *logLocation, bool quiet);

    // The file behind the root prefix (a relative name against the working
    // directory). Only a regular file of at most kMaximumFileSize bytes is
    // read; anything else counts as a file that cannot be read.
    bool parseConfigFile(const QString &fileName, HIntentList &parameters) const;
    // The same over text already read.
    bool parseConfigText(const QString &text, HIntentList &parameters) const;

    // key already upper-cased: the settings keys first, then the internal
    // ones.
    bool getKeyId(const QString &key, int &keyId) const;
    // The SET rule's verdict on a copy of value, so a rule that rewrites a
    // value (ALL in FORCE, yes and no in REBOOTALLOWED) leaves the record's
    // value as the file holds it.
    bool isValidValue(int keyId, const QString &value) const;

    // A settings file holds a few dozen short lines; anything much larger is
    // no settings file, and is refused before it is held in memory.
    static constexpr qint64 kMaximumFileSize = 1024 * 1024;

private:
    void logFault(int line, const QString &message) const;

    const char *m_logLocation;
    bool m_quiet;
    CCommand::SetKeyTable m_settingsKeys;
    CCommand::SetKeyTable m_internalKeys;
};
