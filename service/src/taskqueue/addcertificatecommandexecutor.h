#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

#include <QString>

class CNORVAAdapter;

// ADDCERTIFICATE <certificate file>: asks for the private key's path and
// password, tests that the controller accepts a certificate login with
// them and then stores the three in the controller-details record (the key
// password encrypted). Only for controllers of generation 5 at firmware
// 2.10 or later, and generation 6.
//
// Results: 0 stored, 1 a named file is missing, the controller refused the
// certificate or storing failed, 15 the controller's version refuses the
// command (or cannot be read). The key password is read without echo and
// never printed or logged.
class CAddCertificateCommandExecutor : public CCommandExecutor
{
public:
    // adapter: not owned, outlives the executor; parameters are copied.
    CAddCertificateCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                   CNORVAAdapter *adapter, const HIntentList &parameters);
    // Overwrites the key password before its storage goes back.
    ~CAddCertificateCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    CNORVAAdapter *adapter() const { return m_norvaadapter; }
    const HIntentList &parameters() const { return m_parameters; }

private:
    // Hands the three texts to the adapter, tests access and stores them
    // when it worked; true when stored. The outcome is printed whatever the
    // console flags say.
    bool addCertificate();
    // Shows the missing-file message and answers false when nothing is at
    // path.
    bool requireFile(const QString &path);

    CNORVAAdapter *m_norvaadapter;
    HIntentList m_parameters;
    QString m_certificatepath;
    QString m_privatekeypath;
    QString m_privatekeypassword;
};
