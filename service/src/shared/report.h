#pragma once
#include "hintent/hintent.h"

#include <QFile>
#include <QString>
#include <QStringList>

class CPEVRAMetadataInterface;

// The agent's human-readable report: the status section (who manages the
// updates, the request, the settings, the schedule and what the user should
// do next), then, by the request state, the inventory section of the staged
// baseline with or without the results of the last deploy. It goes to the
// console (STATUS, the managed-mode STATUS) or into a file (the deploy
// results file written after a deploy).
//
// A report lives for one report: built, generateReport called once,
// dropped. Everything is read when the report is made and nothing is
// written back into the settings, the records or the controller.
class CReport
{
public:
    // With toFile false the report goes to the console. With it set,
    // fileName (a system path, behind the root prefix) is opened write-only,
    // replacing what it held; when that fails the report is still assembled
    // and every line is dropped.
    CReport(CPEVRAMetadataInterface *metadataInterface, const QString &fileName, bool toFile);
    ~CReport();
    CReport(const CReport &) = delete;
    CReport &operator=(const CReport &) = delete;

    // ---- assembly ----
    // The status section, then the inventory section its request state
    // calls for; none in the queued-update mode. quessa is the QUESSA run
    // flag of the caller.
    void generateReport(bool quessa);

    // ---- the writer ----
    // Replaces the status record by one with the default members.
    void initStatusRecord();
    // One line, to the console or to the file (dropped when it is not open).
    void print(const QString &text);
    // One key/value line, after a line of 20 hyphens when separatorFirst.
    void printLine(const QString &key, const QString &value, bool separatorFirst = false);
    // "key: value", the key filled with dots and the value with blanks to 40
    // characters each; longer texts are kept whole.
    static QString keyValueLine(const QString &key, const QString &value);

    // ---- the message registries ----
    // The Resolution of code in the update manager's registry (staged with
    // the baseline) or in the program's own; with withMessage the Message
    // directly followed by the Resolution, or the Message alone when the
    // Resolution is "None". Empty when the file, its Messages or the code is
    // missing. The file is read on every call.
    QString getResolutionMessage(const QString &code, bool withMessage, bool updateManagerRegistry);
    // Fills the placeholders %1, %2 ... of text with the arguments in one
    // pass: the lowest placeholder number gets the first argument (every
    // occurrence of it), the next lowest the second, and so on. Text that an
    // argument brings in is never filled again.
    static QString fillPlaceholders(const QString &text, const QStringList &arguments);

    // ---- the status section ----
    void fillStatusReport(bool quessa);
    void printStatusReport();
    void printStatusLine(const QString &label);
    // The user-action text for the request state; false when a text was
    // chosen (it may be empty), true only when a failed request finds no
    // registry text.
    bool getUserActionText(bool quessa, QString &text);

    // ---- the inventory section ----
    // Copies the inventory figures into a fresh summary record; false when
    // the system inventory holds none of them.
    bool readInventorySummary(bool deploymentResults);
    void printInventoryReport(bool deploymentResults);
    void printComponents(const QString &heading, const HIntentList &components, bool deploymentResults);
    void splitComponentsByType(const HIntentList &components, HIntentList &softwareAndDrivers,
                               HIntentList &firmware);

    // ---- for the callers and tests ----
    const HSharedPtr &statusRecord() const { return m_statusRecord; }
    const HSharedPtr &inventorySummary() const { return m_inventorySummary; }
    const QString &requestState() const { return m_requestState; }
    bool isFileOpen() const { return m_file.isOpen(); }

    // The deploy command's report: the whole report written into
    // "/opt/pevra/tmp/logs/pevra_deploy_results.txt" (its folder made when
    // missing); the message that points the user to it, without the path
    // when no file came of it.
    static QString writeDeployResultsFile(CPEVRAMetadataInterface *metadataInterface);
    // The system path of the deploy results file.
    static QString deployResultsFilePath();

private:
    // The step of the status fill that describes the running operation.
    void fillCurrentOperationStatus();
    // The schedule members of the status record, from the Schedule record.
    void fillSchedule();
    // The controller's security settings.
    void fillSecuritySettings();
    // The text of the failed states: from the registry, by the request's
    // messages or, without one that counts, its last result.
    bool getFailureText(const HIntentList &messages, int messageIdCount, QString &text);
    // The label's value in the status record, empty when it has none.
    QString statusValue(const QString &label) const;

    CPEVRAMetadataInterface *m_metadataInterface;
    HSharedPtr m_statusRecord;
    HSharedPtr m_inventorySummary;
    QString m_requestState;
    QString m_outputFileName;
    bool m_toFile;
    QFile m_file;
};
