#pragma once
#include <QHash>
#include <QString>

// Reduces what esxcli printed for an install run to a result code and a
// result name, maps a firmware installer's exit code to a result name, and
// reads a component's name and display version out of esxcli's key/value
// component query. The text comes from another program: any text is taken,
// and what does not fit ends as a failure with log entries, never as an
// error return. Starts no process and touches no file.
class CEsxcliOutputParser
{
public:
    enum EsxcliComponentType {
        // esxcli's output, beginning with a section header.
        InstallResultOutput = 0,
        // Output holding an "Exit Status: N" line.
        ExitStatusOutput = 1,
    };

    CEsxcliOutputParser();
    ~CEsxcliOutputParser();

    // 0 whenever the text was read, whatever it says (read the outcome with
    // getResult); 1 only for a component type other than the two above,
    // which leaves code 100 with "UpdateFailed".
    int parseConsoleOutput(const QString &consoleOutput, int componentType);
    // 1, outputs untouched, before any parse or after reset; else 0 with
    // the code and the name of the last parse (or exit code since).
    int getResult(int &resultCode, QString &resultText) const;
    // Forgets the last parse's header, attributes and error text, and that
    // there was a parse; the code and name stay until the next one.
    void reset();
    // The exit code becomes the result code and its name the result name,
    // handed out too; 3 reads "UpdateFailed" while the last header was a
    // downgrade refusal. Does not make getResult answer.
    void setResultFromExitCode(int exitCode, QString &resultText);
    // The display version of the query's key/value output (empty when it
    // has none); the component name goes into componentName only when both
    // were found.
    QString getComponentNameAndVersion(const QString &componentDetails, QString &componentName) const;

    // The result name the exit-code table gives for a code.
    static QString resultTextForExitCode(int exitCode);

private:
    void readHeader();
    void readSection();
    void classify();
    void readExitStatus();
    void setResult(int code, const QString &text);
    void logUnrecognisedOutput(const QString &problem) const;
    bool isResultSectionHeader() const;

    QString m_output;
    QString m_header;
    QHash<QString, qint32> m_sectionIds;
    QHash<QString, QString> m_attributes;
    QString m_errorText;
    qint32 m_resultCode = 0;
    QString m_resultText;
    bool m_parsed = false;
};
