#pragma once
#include <QString>

// Builds a settings file in the form CSettingsFileReader reads: per entry
// "[<KEY>]\n" then the value and "\n"; no header, no comments, no blank line
// between entries. Values are raw: booleans "true"/"false", integers in
// decimal, texts as stored.
//
// A value is always one line. A line feed inside a stored text (a reboot
// message a manager wrote, say) would otherwise start a line of its own,
// which the reader takes for an entry of its own: such a text could smuggle
// any setting, the internal ones included, into the backups the program
// imports again at start-up. A NUL would end the written file early. Both
// become a blank.
//
// The text is written whole or not at all (CGlobal::writeStringToFile): an
// earlier file of the name stays as it was when the write fails at any step.
class CSettingsFileWriter
{
public:
    void addText(const QString &key, const QString &value);
    void addBool(const QString &key, bool value);
    void addNumber(const QString &key, qint64 value);

    // The form of a value as the file holds it.
    static QString valueText(const QString &value);
    static QString boolText(bool value);
    static QString numberText(qint64 value);

    const QString &text() const { return m_text; }
    // true only when the whole text reached the file (path behind the root
    // prefix; a relative one against the working directory).
    bool writeTo(const QString &path) const;

private:
    QString m_text;
};
